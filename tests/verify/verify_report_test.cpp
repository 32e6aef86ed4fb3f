// What the verification library reports of the people table, clean and damaged byte by
// byte: each problem in its check, with the record, field, index and block it concerns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "cursor/cursor_test_support.h"
#include "storage/blob/blob_file_format.h"
#include "storage/index/index_file_format.h"
#include "storage/record/data_file_header.h"
#include "storage/record/record_layout.h"
#include "test_support/raised_code.h"
#include "support/byte_order.h"
#include "verify/table_verify.h"

namespace nexora {
namespace {

using testing::TBytes;
using testing::TPeopleTable;
using testing::TTempDir;

// Inserted as Ids 1 to 12; the header-count case writes this back as the record count, two more
// than the ten records left after the deletions.
constexpr std::int32_t PeopleCount = 12;
// BlockOffset takes every BLOB block to be this many bytes: block 3, say, starts at BlobHeaderSize
// + 256.
constexpr std::int32_t BlockSize = 128;

// The people table (Name required) with twelve people, Bio values of one to three blocks
// and Photo values for every other person; the people of Id 4 and 9 (physical records 4
// and 9) deleted, so that the free record chain and the BLOB free list hold something.
class VerifyReport : public ::testing::Test {
public:
  void SetUp() override {
    TPeopleTable people(Directory(), false);
    TTableDefinition definition = testing::PeopleDefinition();
    // Only with Name required does blanking it become a problem the Records check must report.
    definition.Fields[testing::Name - 1].SetRequired(true);
    people.Directory().CreateTable("people", definition);
    const auto cursor = people.OpenCursor();
    for (std::int32_t id = 1; id <= PeopleCount; ++id) {
      // Bio is "word<id> " plus 100 × (id % 3) b's: Id 8 gets 206 bytes, enough that its value
      // reaches a second block, and Id 10 gets 107. Photo holds 50 × id bytes for even Ids (300
      // for Id 6) and is empty for odd ones.
      testing::Insert(*cursor, {.Id = id,
                                .Code = 100 + id,
                                .Name = "name " + std::to_string(id),
                                .Bio = "word" + std::to_string(id) + " " + std::string(100 * (id % 3), 'b'),
                                .Photo = TBytes(id % 2 == 0 ? 50 * id : 0, static_cast<std::uint8_t>(id))});
    }
    // Deleting 9 before 4 puts both on the free chain; the looping-chain case points record 4's
    // link at itself and then expects 9 to be the record left off it.
    for (const std::int32_t recNo : {9, 4}) {
      ASSERT_TRUE(cursor->SetRecNo(recNo));
      cursor->DeleteRecord(std::vector<std::uint8_t>(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end()));
    }
    // Field definitions and record size are kept so that offsets can be worked out later without a
    // cursor.
    const TDataFile &data = cursor->Table().DataFile();
    fields_.assign(data.FieldDefs().begin(), data.FieldDefs().end());
    recordSize_ = data.GetRecordSize();
  }

  std::string Directory() const { return dir_.File(""); }
  std::string File(const char *extension) const { return dir_.File(std::string("people") + extension); }

  // A verification as a program would run it: an engine, session and directory of its own.
  TVerifyReport Verify() const {
    // A fresh engine and directory, so the report reflects the bytes on disk after a case's
    // damage.
    TPeopleTable people(Directory(), false);
    return VerifyTable(people.Directory(), "people");
  }

  // Records follow the header and 768 bytes per field definition and are numbered from 1: record 3
  // starts at DataHeader::Size + 768 × fields + 2 × recordSize_.
  std::int64_t RecordOffset(std::int32_t n) const {
    return DataHeader::Size + 768 * static_cast<std::int64_t>(fields_.size()) +
           static_cast<std::int64_t>(n - 1) * recordSize_;
  }
  std::int64_t SlotOffset(std::int32_t n, testing::TPeopleField field) const {
    // The field's slot inside that record image.
    return RecordOffset(n) + fields_[field - 1].RecordOffset();
  }
  static std::int64_t BlockOffset(std::int32_t block) {
    // Blocks are numbered from 1 after the BLOB file's header.
    return BlobHeaderSize + static_cast<std::int64_t>(block - 1) * BlockSize;
  }
  // The first block of a field's value in physical record n, read from the data file.
  std::int32_t FirstBlock(std::int32_t n, testing::TPeopleField field) const {
    // The file is read on every call, so the result follows the current bytes, damaged or not.
    const TBytes bytes = testing::ReadBytes(File(".dat"));
    const std::span<const std::uint8_t> image(bytes.data() + RecordOffset(n), recordSize_);
    return TRecordView(fields_, image).BlobReference(field).FirstBlock;
  }
  // Index page p, in pages of the size the data file's header gives.
  std::int64_t PageOffset(std::int32_t p) const {
    // Pages are numbered from 1 from IndexFirstPageOffset, so page 2 starts one page size in.
    const auto pageSize = LoadLittleEndian<std::uint32_t>(testing::ReadBytes(File(".dat")).data() + DataHeader::IndexPageSize);
    return IndexFirstPageOffset + static_cast<std::int64_t>(p - 1) * pageSize;
  }
  static std::int32_t ReadI32(const std::string &path, std::int64_t offset) {
    // Rereads the whole file on every call; offsets are absolute file positions.
    return LoadLittleEndian<std::int32_t>(testing::ReadBytes(path).data() + offset);
  }
  template <typename T> static void Poke(const std::string &path, std::int64_t offset, T value) {
    // Each poke reads, changes and rewrites the whole file, so pokes made one after another
    // accumulate.
    TBytes bytes = testing::ReadBytes(path);
    StoreLittleEndian(bytes.data() + offset, value);
    testing::WriteBytes(path, bytes);
  }

  TTempDir dir_;
  std::vector<TFieldDef> fields_;
  std::uint16_t recordSize_ = 0;
};

// One line per problem, check name then text, for failure messages.
std::string Listing(const TVerifyReport &report) {
  std::string all;
  for (const TVerifyProblem &problem : report.Problems()) {
    all += std::string(CheckName(problem.Check)) + ": " + problem.Text + "\n";
  }
  return all;
}

TEST_F(VerifyReport, ACleanTableHasNoProblems) {
  const TVerifyReport report = Verify();
  EXPECT_TRUE(report.Clean()) << Listing(report);
}

// What one problem must name; the members left empty or 0 must be so in the report too.
struct TExpected {
  TVerifyCheck Check;
  std::string Text;
  // Zero and empty are compared too: a problem not tied to a record, field, index or block must
  // report them as 0 or empty, and its error code must be NEXORA_NONE unless one is given.
  std::int32_t PhysicalRecord = 0;
  std::int32_t RecordID = 0;
  std::string Field{};
  std::string Index{};
  std::int32_t Block = 0;
  TErrorCode ErrorCode = NEXORA_NONE;
};

// Each case starts from the intact files, works out its expectations, applies its damage, and then
// needs each expected problem among those of its check.
TEST_F(VerifyReport, EachDamageIsFoundWithWhatItConcerns) {
  using namespace testing;
  const struct {
    const char *Name;
    std::function<void(VerifyReport &)> Damage;
    // Computed on the intact files, before the damage.
    std::function<std::vector<TExpected>(VerifyReport &)> Expected;
  } cases[] = {
      {"a changed name: the record's hash and the secondary index's key",
       [](VerifyReport &t) { Poke<std::uint8_t>(t.File(".dat"), t.SlotOffset(5, Name) + 1, 'X'); },
       [](VerifyReport &t) {
         // Root pointers are 4-byte entries from IndexRootsOffset; entry 0 is read as Primary's
         // root in the primary-leaf case, and entry 2 is taken here as ByName's, the block the key
         // problem names.
         return std::vector<TExpected>{
             {TVerifyCheck::Records, "Invalid record hash for physical record # 5 (logical record ID of 5)", 5, 5},
             {TVerifyCheck::IndexEntries,
              "Key of index ByName does not match physical record # 5 (logical record ID of 5)", 5, 5, "", "ByName",
              ReadI32(t.File(".idx"), IndexRootsOffset + 4 * 2)}};
       }},
      {"a required field blanked",
       [](VerifyReport &t) { Poke<std::uint8_t>(t.File(".dat"), t.SlotOffset(7, Name), 0); },
       [](VerifyReport &) {
         // Zeroing the slot's first byte leaves Name blank.
         return std::vector<TExpected>{{TVerifyCheck::Records,
                                        "Required field Name blank for physical record # 7 (logical record ID of 7)",
                                        7, 7, "Name"}};
       }},
      {"a record ID above the last one handed out",
       [](VerifyReport &t) { Poke<std::int32_t>(t.File(".dat"), t.RecordOffset(3) + RecordIDOffset, 99); },
       [](VerifyReport &) {
         // Ids 1 to 12 were handed out, so 99 is past the last.
         return std::vector<TExpected>{
             {TVerifyCheck::Records, "Invalid logical record ID for physical record # 3 (logical record ID of 99)", 3,
              99}};
       }},
      {"a free record chain that loops, leaving a deleted record off it",
       [](VerifyReport &t) { Poke<std::int32_t>(t.File(".dat"), t.RecordOffset(4) + RecordChainOffset, 4); },
       [](VerifyReport &) {
         // With record 4 linking to itself, the walk stops at 4 and never reaches 9.
         return std::vector<TExpected>{
             {TVerifyCheck::FreeRecordChain, "Recursive free record pointer for physical record # 4", 4},
             {TVerifyCheck::FreeRecordChain, "Deleted physical record # 9 not in the free record chain", 9}};
       }},
      {"a record count off by two",
       [](VerifyReport &t) { Poke<std::int32_t>(t.File(".dat"), DataHeader::RecordCount, PeopleCount); },
       [](VerifyReport &) {
         // Ten records remain after deleting two of twelve.
         return std::vector<TExpected>{
             {TVerifyCheck::HeaderCounts, "Record count in the table header is 12, but the table holds 10 records"}};
       }},
      {"a record size of 0",
       [](VerifyReport &t) { Poke<std::uint16_t>(t.File(".dat"), DataHeader::RecordSize, 0); },
       [](VerifyReport &) {
         // A record size of 0 is a data-file structure problem, not a per-record one.
         return std::vector<TExpected>{
             {TVerifyCheck::DataFileStructure, "Invalid physical record length in table header"}};
       }},
      {"a later BLOB block naming the wrong previous block",
       [](VerifyReport &t) {
         // The second block of record 8's Bio is found through the first block's next pointer; its
         // previous pointer is then set to itself.
         const std::int32_t second = ReadI32(t.File(".blb"), BlockOffset(t.FirstBlock(8, Bio)) + BlockNextOffset);
         Poke<std::int32_t>(t.File(".blb"), BlockOffset(second) + BlockPreviousOffset, second);
       },
       [](VerifyReport &t) {
         // Computed before the damage, from the same pointer the damage leaves intact.
         const std::int32_t second = ReadI32(t.File(".blb"), BlockOffset(t.FirstBlock(8, Bio)) + BlockNextOffset);
         return std::vector<TExpected>{{TVerifyCheck::BlobChains,
                                        "Invalid previous block pointer at BLOB block # " + std::to_string(second) +
                                            " in BLOB file for physical record # 8 (logical record ID of 8)",
                                        8, 8, "Bio", "", second}};
       }},
      {"a compressed value's first block carrying another BLOB ID",
       [](VerifyReport &t) {
         // Record 6 has a 300-byte Photo; its first block's BLOB ID is overwritten.
         Poke<std::int32_t>(t.File(".blb"), BlockOffset(t.FirstBlock(6, Photo)) + BlockBlobIDOffset, 7777);
       },
       [](VerifyReport &t) {
         return std::vector<TExpected>{
             {TVerifyCheck::BlobChains,
              "Invalid BLOB offset in BLOB file for physical record # 6 (logical record ID of 6)", 6, 6, "Photo", "",
              t.FirstBlock(6, Photo)}};
       }},
      {"a BLOB free list that is cut: its lowest block is the first one lost",
       [](VerifyReport &t) { Poke<std::int32_t>(t.File(".blb"), BlobFreeBlockOffset, 0); },
       [](VerifyReport &t) {
         // Walks the intact free list from the header through next pointers to 0; once the head is
         // zeroed, every block on it is lost, and the lowest must be the one reported.
         std::int32_t lowest = INT32_MAX;
         for (std::int32_t b = ReadI32(t.File(".blb"), BlobFreeBlockOffset); b != 0;
              b = ReadI32(t.File(".blb"), BlockOffset(b) + BlockNextOffset)) {
           lowest = std::min(lowest, b);
         }
         return std::vector<TExpected>{
             {TVerifyCheck::BlobFreeList,
              "Lost BLOB block # " + std::to_string(lowest) + " in neither a chain nor the free list", 0, 0, "", "",
              lowest}};
       }},
      {"a primary leaf entry pointing to another entry's record",
       [](VerifyReport &t) {
         // A root leaf; keys of 5 bytes, each followed by its record pointer: the second
         // entry names the first one's record.
         const std::int64_t entries = t.PageOffset(ReadI32(t.File(".idx"), IndexRootsOffset)) + PageHeaderSize;
         // Entries are a 5-byte key then a 4-byte record pointer, so the first pointer is at +5
         // and the second at 9 + 5 = 14; copying the first into the second lists record 1 twice
         // and leaves record 2 out.
         Poke<std::int32_t>(t.File(".idx"), entries + 9 + 5, ReadI32(t.File(".idx"), entries + 5));
       },
       [](VerifyReport &t) {
         // The duplicate is reported at the root leaf page; the missing record names no block.
         const std::int32_t root = ReadI32(t.File(".idx"), IndexRootsOffset);
         return std::vector<TExpected>{
             {TVerifyCheck::IndexEntries, "Physical record # 1 (logical record ID of 1) listed twice in index Primary",
              1, 1, "", "Primary", root},
             {TVerifyCheck::IndexEntries,
              "Physical record # 2 (logical record ID of 2) missing from index Primary", 2, 2, "", "Primary"}};
       }},
      {"a word of a text-indexed value changed",
       [](VerifyReport &t) {
         // The first data byte of record 10's Bio, the w of "word10", becomes x, so the text index
         // keeps a word the value no longer holds.
         Poke<std::uint8_t>(t.File(".blb"), BlockOffset(t.FirstBlock(10, Bio)) + BlockHeaderSize, 'x');
       },
       [](VerifyReport &) {
         return std::vector<TExpected>{
             {TVerifyCheck::TextIndex,
              "Index Sys Text holds a word that is not in physical record # 10 (logical record ID of 10)", 10, 10, "",
              "Sys Text"}};
       }},
      {"an index root past the file",
       [](VerifyReport &t) { Poke<std::int32_t>(t.File(".idx"), IndexRootsOffset + 4, 9999); },
       [](VerifyReport &) {
         // Root entry 1 pointing to page 9999 is reported with NEXORA_HEADERCORRUPT and no record,
         // field, index or block.
         return std::vector<TExpected>{{TVerifyCheck::IndexFileStructure, "Invalid root page pointer for index", 0,
                                        0, "", "", 0, NEXORA_HEADERCORRUPT}};
       }},
  };
  // Snapshot of the undamaged files, taken once after SetUp.
  std::vector<std::pair<std::string, TBytes>> intact;
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    intact.emplace_back(File(extension), testing::ReadBytes(File(extension)));
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Restoring all three files first keeps one case's damage out of the next.
    for (const auto &[path, bytes] : intact) {
      testing::WriteBytes(path, bytes);
    }
    // Expectations must come first: several read the very pointers and blocks the damage
    // overwrites.
    const std::vector<TExpected> expectations = c.Expected(*this);
    c.Damage(*this);
    const TVerifyReport report = Verify();
    EXPECT_FALSE(report.Clean());
    for (const TExpected &expected : expectations) {
      // Problems are looked up within the expected check only.
      const std::vector<TVerifyProblem> found = report.Of(expected.Check);
      const auto match = std::find_if(found.begin(), found.end(), [&](const TVerifyProblem &problem) {
        // A prefix match, so the report's text may carry more after it.
        return problem.Text.starts_with(expected.Text);
      });
      // Stops the test at the first expected problem not found, with the full listing.
      ASSERT_NE(match, found.end()) << expected.Text << "\nin:\n" << Listing(report);
      EXPECT_EQ(match->PhysicalRecord, expected.PhysicalRecord) << match->Text;
      EXPECT_EQ(match->RecordID, expected.RecordID) << match->Text;
      EXPECT_EQ(match->Field, expected.Field) << match->Text;
      EXPECT_EQ(match->Index, expected.Index) << match->Text;
      EXPECT_EQ(match->Block, expected.Block) << match->Text;
      EXPECT_EQ(match->ErrorCode, expected.ErrorCode) << match->Text;
    }
  }
}

// A table that is missing raises the engine's error instead of reporting.
TEST_F(VerifyReport, AMissingTableRaisesTheOpenError) {
  TPeopleTable people(Directory(), false);
  // The open of a missing table is raised, not turned into a report.
  EXPECT_EQ(testing::RaisedCode([&] { VerifyTable(people.Directory(), "nobody"); }), NEXORA_OSENOENT);
}

} // namespace
} // namespace nexora
