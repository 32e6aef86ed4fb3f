// Damaged tables read by nexora-table run as a process: a walk over damage that verify
// finds ends with the engine's error for it and a non-zero exit, never with a wrong value
// and never without end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/error_codes.h"
#include "storage/blob/blob_file_format.h"
#include "storage/file_test_support.h"
#include "storage/index/index_file_format.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using nlohmann::ordered_json;
using testing::TBytes;
using testing::TTempDir;

// The most a run may write to standard output before the shell stops it (1 MiB), and the
// processor time it may take: a walk that does not end is cut off instead of filling the
// disk or running on without output. Both lie far beyond what any run here needs.
constexpr int OutputLimitBlocks = 2048;
constexpr int ProcessorSecondsLimit = 300;

// Status holds the exit code, or -1 when the process did not exit normally, such as when a signal
// killed it.
struct TToolRun {
  int Status = -1;
  bool Cut = false; // stopped by the output or processor time limit
  std::string Out;
  std::string Err;
};

// Each test gets its own temporary directory. The table's files, the schema, the records and each
// run's captured output all live there, and every run of the tool goes through Run under the
// output and processor limits.
class TableDamage : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return dir_.File(name); }
  std::string Table() const { return Path("t"); }

  // exec replaces the shell with the tool, so the limits apply to the tool and the wait status is
  // the tool's own. Standard input comes from /dev/null, and both outputs go to files that are
  // read back after the run ends.
  TToolRun Run(const std::vector<std::string> &arguments) const {
    std::string command = "ulimit -f " + std::to_string(OutputLimitBlocks) + " -t " +
                          std::to_string(ProcessorSecondsLimit) + "; exec '" NEXORA_TABLE_TOOL "'";
    for (const std::string &argument : arguments) {
      command += " '" + argument + "'";
    }
    command += " < /dev/null > '" + Path("out.txt") + "' 2> '" + Path("err.txt") + "'";
    // On POSIX std::system returns a wait status, which the W macros below take apart.
    const int status = std::system(command.c_str());
    TToolRun run;
    // Both forms count as cut: a process ended by a signal, such as one sent when a ulimit is
    // exceeded, or an exit code above 128, the form a shell gives to a child ended by a signal.
    run.Cut = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128);
    // A killed run gets -1 here, so EXPECT_NE(Status, 0) alone would also pass for it; that is why
    // callers check Cut separately.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Read("out.txt");
    run.Err = Read("err.txt");
    return run;
  }
  // Reads the whole file as bytes, unchanged, so NUL bytes and a missing final newline reach the
  // checks as they are.
  std::string Read(const std::string &name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Builds the table in three steps, create, then load, then verify, and requires verify to pass,
  // so any later failure comes from the damage a case applies. Callers wrap this in
  // ASSERT_NO_FATAL_FAILURE because an ASSERT here only leaves this function.
  void Create(const ordered_json &schema, const std::string &records) {
    Write("schema.json", schema.dump());
    Write("records.jsonl", records);
    ASSERT_EQ(Run({"create", Table(), "--schema", Path("schema.json")}).Status, 0) << Read("err.txt");
    // load is run directly rather than through Run, because Run feeds /dev/null to standard input
    // and the records must arrive on it; this run has no ulimit.
    const std::string command =
        "'" NEXORA_TABLE_TOOL "' load '" + Table() + "' < '" + Path("records.jsonl") + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const TToolRun clean = Run({"verify", Table()});
    ASSERT_EQ(clean.Status, 0) << clean.Out << clean.Err;
  }

  // Reads the whole file on each call; the offset is not checked against the file's size.
  static std::int32_t ReadI32(const std::string &path, std::int64_t offset) {
    const TBytes bytes = testing::ReadBytes(path);
    return LoadLittleEndian<std::int32_t>(bytes.data() + offset);
  }
  // Reads the whole file, overwrites sizeof(T) bytes at offset in little-endian order, and writes
  // the file back, so every other byte stays as it was.
  template <typename T> static void Poke(const std::string &path, std::int64_t offset, T value) {
    TBytes bytes = testing::ReadBytes(path);
    StoreLittleEndian(bytes.data() + offset, value);
    testing::WriteBytes(path, bytes);
  }

  // Each line of a run's output is one that the intact table dumps.
  static void ExpectOnlyIntactLines(const std::string &out, const std::set<std::string> &intact) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // The line is cut to 200 characters so that a runaway value does not flood the log.
      EXPECT_TRUE(intact.contains(line)) << "a value the intact table does not hold: " << line.substr(0, 200);
    }
  }
  // A set, so repeated lines fold into one; intact_.size() therefore counts distinct lines, and
  // the SetUp checks rely on every record dumping to a different line.
  static std::set<std::string> Lines(const std::string &out) {
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      lines.insert(line);
    }
    return lines;
  }

  // A walk over damage: stopped by the engine's error `code`, not by the output limit,
  // having printed only what the intact table holds.
  static void ExpectEndsWith(const TToolRun &run, int code, const std::set<std::string> &intact) {
    // Checked first: a cut run may have printed anything and stopped anywhere, so the checks below
    // say little about it.
    EXPECT_FALSE(run.Cut) << "the walk did not end";
    EXPECT_NE(run.Status, 0);
    // The trailing space keeps one error code from matching a longer code that begins with the
    // same digits.
    EXPECT_NE(run.Err.find("NEXORA Engine Error # " + std::to_string(code) + " "), std::string::npos) << run.Err;
    ExpectOnlyIntactLines(run.Out, intact);
  }

  TTempDir dir_;
};

// --- BLOB chains

// Two records, each with a memo of 100 bytes in 64-byte blocks (46 value bytes each): the
// chain of record 1 is blocks 1, 2 and 3 (46, 46 and 8 bytes), that of record 2 blocks 4
// to 6.
constexpr std::int32_t BlockSize = 64;
constexpr std::int32_t MemoSize = 100;

// Two records whose memos each need three blocks give two separate chains side by side, so damage
// can point one chain into the other.
class BlobChainDamage : public TableDamage {
public:
  // Character i of record id's memo is 'a'+(i+id)%26, so the two memos differ and a value read
  // from the wrong chain would print a line that is not in intact_.
  void SetUp() override {
    const ordered_json schema = {
        {"fields", {{{"name", "Id"}, {"type", "ftInteger"}}, {{"name", "Memo"}, {"type", "ftMemo"}}}},
        {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}}},
        {"blobBlockSize", BlockSize}};
    std::string records;
    for (int id = 1; id <= 2; ++id) {
      std::string memo;
      for (int i = 0; i < MemoSize; ++i) {
        memo += static_cast<char>('a' + (i + id) % 26);
      }
      records += ordered_json{{"Id", id}, {"Memo", memo}}.dump() + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(Create(schema, records));
    // The chains lie where the fixture says.
    ASSERT_EQ(ReadI32(Blob(), Block(1) + BlockValueSizeOffset), MemoSize);
    ASSERT_EQ(ReadI32(Blob(), Block(1) + BlockNextOffset), 2);
    ASSERT_EQ(ReadI32(Blob(), Block(3) + BlockPreviousOffset), 2);
    ASSERT_EQ(ReadI32(Blob(), Block(4) + BlockValueSizeOffset), MemoSize);
    // The dump of the undamaged table is the reference for what a damaged walk may print.
    intact_ = Lines(Run({"dump", Table()}).Out);
    ASSERT_EQ(intact_.size(), 2U);
  }
  std::string Blob() const { return Table() + ".blb"; }
  // Blocks are numbered from 1 right after the file header: Block(3) = BlobHeaderSize + 2*64 =
  // BlobHeaderSize + 128.
  static std::int64_t Block(std::int32_t n) { return BlobHeaderSize + static_cast<std::int64_t>(n - 1) * BlockSize; }

  std::set<std::string> intact_;
};

TEST_F(BlobChainDamage, EachDamageEndsTheReadWithItsErrorAndVerifyNamesIt) {
  // Returns a damage action that captures its arguments by value, so each table entry holds its
  // own block, field and value.
  const auto setI32 = [](std::int32_t block, std::size_t field, std::int32_t value) {
    return [=](BlobChainDamage &t) { Poke<std::int32_t>(t.Blob(), Block(block) + field, value); };
  };
  // Bytes-used is a 16-bit field; block 2 normally holds 46 bytes, so 45 and 47 shift the chain's
  // total by one either way.
  const auto setBytesUsed = [](std::int32_t block, std::uint16_t value) {
    return [=](BlobChainDamage &t) { Poke<std::uint16_t>(t.Blob(), Block(block) + BlockBytesUsedOffset, value); };
  };
  // Code is the engine error that each walk must end with; Reported is the text that verify must
  // print on standard output for the same damage.
  const struct {
    const char *Name;
    std::function<void(BlobChainDamage &)> Damage;
    int Code;
    const char *Reported;
  } cases[] = {
      {"the first block's size lowered by one", setI32(1, BlockValueSizeOffset, MemoSize - 1), NEXORA_MEMOCORRUPT,
       "Invalid block size in BLOB file"},
      {"the first block's size raised by one", setI32(1, BlockValueSizeOffset, MemoSize + 1), NEXORA_ENDOFBLOB,
       "Invalid block size in BLOB file"},
      {"a later block holding a byte less", setBytesUsed(2, 45), NEXORA_ENDOFBLOB, "Invalid block size in BLOB file"},
      {"a later block holding a byte more", setBytesUsed(2, 47), NEXORA_MEMOCORRUPT,
       "Invalid block size in BLOB file"},
      {"the last block holding a byte more", setBytesUsed(3, 9), NEXORA_MEMOCORRUPT,
       "Invalid block size in BLOB file"},
      {"a later block carrying the value's size", setI32(2, BlockValueSizeOffset, MemoSize), NEXORA_MEMOCORRUPT,
       "Invalid BLOB size at later BLOB block # 2 in BLOB file"},
      {"the first block naming a previous block", setI32(1, BlockPreviousOffset, 3), NEXORA_MEMOCORRUPT,
       "Invalid previous block pointer at BLOB block # 1 in BLOB file"},
      {"a later block naming the wrong previous block", setI32(3, BlockPreviousOffset, 1), NEXORA_MEMOCORRUPT,
       "Invalid previous block pointer at BLOB block # 3 in BLOB file"},
      {"a later block naming no previous block", setI32(2, BlockPreviousOffset, 0), NEXORA_MEMOCORRUPT,
       "Invalid previous block pointer at BLOB block # 2 in BLOB file"},
      {"a next pointer back to the first block", setI32(2, BlockNextOffset, 1), NEXORA_MEMOCORRUPT,
       "Recursive intra-block pointer in BLOB file"},
      {"a next pointer to its own block", setI32(2, BlockNextOffset, 2), NEXORA_MEMOCORRUPT,
       "Recursive intra-block pointer in BLOB file"},
      {"a next pointer past the file", setI32(2, BlockNextOffset, 99), NEXORA_MEMOCORRUPT,
       "Invalid intra-block pointer in BLOB file"},
      {"a next pointer into another value's chain", setI32(2, BlockNextOffset, 5), NEXORA_MEMOCORRUPT,
       "Invalid BLOB offset in BLOB file"},
      {"a later block owned by another value",
       [](BlobChainDamage &t) {
         // Gives block 2 the BlobID of block 4, the head of record 2's chain, so the block now
         // seems to belong to the other value.
         Poke<std::int32_t>(t.Blob(), Block(2) + BlockBlobIDOffset, ReadI32(t.Blob(), Block(4) + BlockBlobIDOffset));
       },
       NEXORA_MEMOCORRUPT, "Invalid BLOB offset in BLOB file"},
      {"the chain cut short", setI32(2, BlockNextOffset, 0), NEXORA_ENDOFBLOB, "BLOB size mismatch in BLOB file"},
      {"the chain running on past its value", setI32(3, BlockNextOffset, 4), NEXORA_MEMOCORRUPT,
       "Invalid intra-block pointer at last BLOB block # 3 in BLOB file"},
  };
  // The undamaged file is kept and written back before each case, so the damage from one case
  // never carries into the next.
  const TBytes blob = testing::ReadBytes(Blob());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(Blob(), blob);
    c.Damage(*this);
    // The same damage is walked three ways: a dump in primary-index order, a dump in natural
    // order, and an export.
    for (const std::vector<std::string> &walk : {std::vector<std::string>{"dump", Table()},
                                                 std::vector<std::string>{"dump", Table(), "--natural"},
                                                 std::vector<std::string>{"export", Table()}}) {
      SCOPED_TRACE(walk.back());
      const TToolRun run = Run(walk);
      EXPECT_FALSE(run.Cut);
      EXPECT_NE(run.Status, 0);
      EXPECT_NE(run.Err.find("NEXORA Engine Error # " + std::to_string(c.Code) + " "), std::string::npos)
          << run.Err;
      // Only dump output is held to the intact lines; export's output is not compared with
      // anything here.
      if (walk.front() == "dump") {
        ExpectOnlyIntactLines(run.Out, intact_);
      }
    }
    const TToolRun verify = Run({"verify", Table()});
    EXPECT_NE(verify.Status, 0);
    EXPECT_NE(verify.Out.find(c.Reported), std::string::npos) << verify.Out << verify.Err;
  }
}

// --- records

class RecordDamage : public TableDamage {
public:
  // Three records whose names differ, so each dumps to its own line and intact_ ends with three
  // entries.
  void SetUp() override {
    const ordered_json schema = {
        {"fields", {{{"name", "Id"}, {"type", "ftInteger"}}, {{"name", "Name"}, {"type", "ftString"}, {"size", 20}}}},
        {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}}}};
    std::string records;
    for (int id = 1; id <= 3; ++id) {
      records += ordered_json{{"Id", id}, {"Name", "name " + std::to_string(id)}}.dump() + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(Create(schema, records));
    // The record size is read from info, not derived here, so the offsets in Record stay right
    // whatever the engine's layout.
    recordSize_ = ordered_json::parse(Run({"info", Table()}).Out)["recordSize"].get<std::int64_t>();
    intact_ = Lines(Run({"dump", Table()}).Out);
    ASSERT_EQ(intact_.size(), 3U);
  }
  std::string Data() const { return Table() + ".dat"; }
  // Physical record n of the three, the last in the file.
  std::int64_t Record(std::int32_t n) const {
    // Counts back from the end of the file, taking the three records as the file's last three:
    // Record(3) = size - recordSize, and Record(1) = size - 3*recordSize.
    return static_cast<std::int64_t>(std::filesystem::file_size(Data())) - (4 - n) * recordSize_;
  }

  std::int64_t recordSize_ = 0;
  std::set<std::string> intact_;
};

// Three IDs were handed out, so 4 is past the last one and 0 is no ID at all; either one, set on
// the live record 2, must stop both dumps with the file error.
TEST_F(RecordDamage, ALiveRecordWithARecordIDNeverHandedOutEndsTheReadWithTheRecordError) {
  const struct {
    const char *Name;
    std::function<void(RecordDamage &)> Damage;
    const char *Reported;
  } cases[] = {
      {"a record ID past the last one handed out",
       [](RecordDamage &t) { Poke<std::int32_t>(t.Data(), t.Record(2) + RecordIDOffset, 4); },
       "Invalid logical record ID for physical record # 2"},
      {"a record ID of 0", [](RecordDamage &t) { Poke<std::int32_t>(t.Data(), t.Record(2) + RecordIDOffset, 0); },
       "Invalid logical record ID for physical record # 2"},
  };
  // The undamaged data file, written back before each case.
  const TBytes data = testing::ReadBytes(Data());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(Data(), data);
    c.Damage(*this);
    ExpectEndsWith(Run({"dump", Table()}), NEXORA_FILECORRUPT, intact_);
    ExpectEndsWith(Run({"dump", Table(), "--natural"}), NEXORA_FILECORRUPT, intact_);
    const TToolRun verify = Run({"verify", Table()});
    EXPECT_NE(verify.Status, 0);
    EXPECT_NE(verify.Out.find(c.Reported), std::string::npos) << verify.Out << verify.Err;
  }
}

// --- index walks

// Names of 200 characters make keys of 201 bytes: four to a 1024-byte page, so 60 records
// fill leaves under branches under a root branch, three levels.
constexpr std::int32_t PageSize = 1024;

class IndexWalkDamage : public TableDamage {
public:
  // The names run from "name 1001" to "name 1060", all of one width, so text order matches number
  // order and the leaf chain holds the keys in load order.
  void SetUp() override {
    const ordered_json schema = {
        {"fields", {{{"name", "Name"}, {"type", "ftString"}, {"size", 200}}, {{"name", "N"}, {"type", "ftInteger"}}}},
        {"indexes", {{{"name", "ByName"}, {"primary", true}, {"fields", "Name"}}}},
        {"indexPageSize", PageSize}};
    std::string records;
    for (int n = 1; n <= 60; ++n) {
      const std::string number = std::to_string(1000 + n);
      records += ordered_json{{"Name", "name " + number}, {"N", n}}.dump() + "\n";
    }
    ASSERT_NO_FATAL_FAILURE(Create(schema, records));
    const std::string info = Run({"info", Table()}).Out;
    const ordered_json primary = ordered_json::parse(info)["indexes"][0];
    // The offsets in LeafPointer and BranchChild assume every key takes exactly keyLength bytes,
    // so the fixture requires an index without compression.
    ASSERT_EQ(primary["compression"], "icNone");
    keyLength_ = primary["keyLength"].get<std::int32_t>();
    ASSERT_GT(keyLength_, 0);
    // The leaf chain in key order, from the first leaf.
    const std::int32_t pages = ReadI32(Index(), IndexNextPageOffset) - 1;
    for (std::int32_t p = 1; p <= pages; ++p) {
      // The first leaf is the one leaf page with no previous page; the assert below requires
      // exactly one such page.
      if (Kind(p) == TPageKind::Leaf && ReadI32(Index(), Page(p) + PagePreviousOffset) == 0) {
        leaves_.push_back(p);
      }
    }
    ASSERT_EQ(leaves_.size(), 1U);
    for (std::int32_t p = ReadI32(Index(), Page(leaves_[0]) + PageNextOffset); p != 0;
         p = ReadI32(Index(), Page(p) + PageNextOffset)) {
      // Stops the fixture if the chain has more links than there are pages, which would mean a
      // loop in the undamaged file.
      ASSERT_LE(leaves_.size(), static_cast<std::size_t>(pages));
      leaves_.push_back(p);
    }
    // The cases link from leaves_[3] and swap entries in leaves_[1], so at least four leaves must
    // exist.
    ASSERT_GE(leaves_.size(), 4U);
    root_ = ReadI32(Index(), IndexRootsOffset);
    ASSERT_EQ(Kind(root_), TPageKind::RootBranch);
    // A branch below the root: the root's first child.
    branch_ = ReadI32(Index(), Page(root_) + PageHeaderSize + keyLength_);
    ASSERT_EQ(Kind(branch_), TPageKind::Branch);
    intact_ = Lines(Run({"dump", Table()}).Out);
    ASSERT_EQ(intact_.size(), 60U);
  }
  std::string Index() const { return Table() + ".idx"; }
  // Pages are numbered from 1: Page(3) = IndexFirstPageOffset + 2*1024.
  static std::int64_t Page(std::int32_t n) { return IndexFirstPageOffset + static_cast<std::int64_t>(n - 1) * PageSize; }
  TPageKind Kind(std::int32_t n) const {
    return static_cast<TPageKind>(testing::ReadBytes(Index())[static_cast<std::size_t>(Page(n) + PageKindOffset)]);
  }
  // Where the pointer of entry i of a leaf (record number) or a branch (child page) lies.
  std::int64_t LeafPointer(std::int32_t page, std::int32_t i) const {
    // A leaf entry is a key followed by a 4-byte record number; with keyLength 201, the pointer of
    // entry 1 lies at header + 205 + 201 = header + 406.
    return Page(page) + PageHeaderSize + static_cast<std::int64_t>(i) * (keyLength_ + 4) + keyLength_;
  }
  std::int64_t BranchChild(std::int32_t page, std::int32_t i) const {
    // A branch entry is a key followed by 8 bytes, and the 32-bit child page number is written at
    // the start of those 8 bytes.
    return Page(page) + PageHeaderSize + static_cast<std::int64_t>(i) * (keyLength_ + 8) + keyLength_;
  }

  std::int32_t keyLength_ = 0;
  std::vector<std::int32_t> leaves_;
  std::int32_t root_ = 0;
  std::int32_t branch_ = 0;
  std::set<std::string> intact_;
};

// The damage covers loops in the leaf chain, a leaf linked to a branch, bad child pointers, keys
// out of order and bad record numbers. Each must stop the dump with the index error and make
// verify fail.
TEST_F(IndexWalkDamage, EveryWalkOverALoopOrAWrongPointerEndsWithTheIndexError) {
  const struct {
    const char *Name;
    std::function<void(IndexWalkDamage &)> Damage;
  } cases[] = {
      {"a leaf linking back to the leaf before it",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), Page(t.leaves_[2]) + PageNextOffset, t.leaves_[1]); }},
      {"a leaf linking back to the first leaf",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), Page(t.leaves_[3]) + PageNextOffset, t.leaves_[0]); }},
      {"a leaf linking to itself",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), Page(t.leaves_[1]) + PageNextOffset, t.leaves_[1]); }},
      {"a leaf linking to a branch",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), Page(t.leaves_[1]) + PageNextOffset, t.branch_); }},
      {"a branch pointing to itself",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), t.BranchChild(t.branch_, 0), t.branch_); }},
      {"a branch pointing to the root",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), t.BranchChild(t.branch_, 0), t.root_); }},
      {"a branch pointing past the file",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), t.BranchChild(t.branch_, 0), 9999); }},
      {"a leaf with two entries swapped",
       [](IndexWalkDamage &t) {
         TBytes bytes = testing::ReadBytes(t.Index());
         // The pointer of entry 0 minus keyLength is the start of entry 0's key; swapping
         // keyLength+4 bytes there with the next keyLength+4 exchanges entries 0 and 1 whole, so
         // the leaf's keys fall out of order.
         const auto first = static_cast<std::ptrdiff_t>(t.LeafPointer(t.leaves_[1], 0) - t.keyLength_);
         const std::ptrdiff_t entry = t.keyLength_ + 4;
         std::swap_ranges(bytes.begin() + first, bytes.begin() + first + entry, bytes.begin() + first + entry);
         testing::WriteBytes(t.Index(), bytes);
       }},
      {"a leaf naming record 0",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), t.LeafPointer(t.leaves_[1], 1), 0); }},
      {"a leaf naming a record past the end",
       [](IndexWalkDamage &t) { Poke<std::int32_t>(t.Index(), t.LeafPointer(t.leaves_[1], 1), 32768); }},
  };
  // The undamaged index file, written back before each case.
  const TBytes index = testing::ReadBytes(Index());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(Index(), index);
    c.Damage(*this);
    ExpectEndsWith(Run({"dump", Table()}), NEXORA_INDEXCORRUPT, intact_);
    const TToolRun exported = Run({"export", Table()});
    EXPECT_FALSE(exported.Cut);
    EXPECT_NE(exported.Status, 0);
    EXPECT_NE(exported.Err.find("NEXORA Engine Error # 8965 "), std::string::npos) << exported.Err;
    EXPECT_NE(Run({"verify", Table()}).Status, 0);
  }
}

// --- a table kept in the fuzz corpus: its secondary index names record 0 and a record past
// the end, on which dump --index ByCustomer once printed records without end.

class CorpusTable : public TableDamage {
protected:
  // Unpacks the input the way the table_files fuzz entry does: the data and index lengths
  // (32 bits each, little-endian), then the files' bytes, the BLOB file taking the rest.
  void Unpack(const std::string &input) {
    // The packed input carries an 8-byte header: the data length at offset 0 and the index length
    // at offset 4.
    const TBytes packed = testing::ReadBytes(input);
    ASSERT_GE(packed.size(), 8U);
    const std::size_t dataLength = LoadLittleEndian<std::uint32_t>(packed.data());
    const std::size_t indexLength = LoadLittleEndian<std::uint32_t>(packed.data() + 4);
    // Checked before slicing, so that lengths larger than the input fail the test instead of
    // making iterators past the end.
    ASSERT_LE(8 + dataLength + indexLength, packed.size());
    const auto part = [&](std::size_t from, std::size_t length) {
      return TBytes(packed.begin() + static_cast<std::ptrdiff_t>(from),
                    packed.begin() + static_cast<std::ptrdiff_t>(from + length));
    };
    testing::WriteBytes(Table() + ".dat", part(8, dataLength));
    testing::WriteBytes(Table() + ".idx", part(8 + dataLength, indexLength));
    // For example, with dataLength 100 and indexLength 50 in a 400-byte input, the BLOB file takes
    // the 242 bytes from offset 158.
    testing::WriteBytes(Table() + ".blb", part(8 + dataLength + indexLength, packed.size() - 8 - dataLength - indexLength));
  }
};

TEST_F(CorpusTable, ADumpThroughTheDamagedIndexEndsWithTheIndexError) {
  ASSERT_NO_FATAL_FAILURE(Unpack(NEXORA_TABLE_FILES_CORPUS "/orders-secondary-leaf-names-record-0-and-past-end"));
  // verify must find the damage even though the walks below through the records and the primary
  // index succeed.
  EXPECT_NE(Run({"verify", Table()}).Status, 0);
  // The records and the primary index are intact: the primary and natural walks give them.
  const TToolRun primary = Run({"dump", Table()});
  ASSERT_EQ(primary.Status, 0) << primary.Err;
  const std::set<std::string> intact = Lines(primary.Out);
  EXPECT_EQ(intact.size(), 3U);
  const TToolRun natural = Run({"dump", Table(), "--natural"});
  EXPECT_EQ(natural.Status, 0) << natural.Err;
  // The natural walk reads the records without any index and must give the same three lines as the
  // primary walk.
  EXPECT_EQ(Lines(natural.Out), intact);
  // The secondary index names record 0 and record 32768 in a file of three.
  ExpectEndsWith(Run({"dump", Table(), "--index", "ByCustomer"}), NEXORA_INDEXCORRUPT, intact);
  // export through the same damaged index must also end with the error rather than run without
  // end.
  const TToolRun exported = Run({"export", Table(), "--index", "ByCustomer"});
  EXPECT_FALSE(exported.Cut);
  EXPECT_NE(exported.Err.find("NEXORA Engine Error # 8965 "), std::string::npos) << exported.Err;
}

} // namespace
} // namespace nexora
