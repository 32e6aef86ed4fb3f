// What verify finds in damaged tables, and the definitions create refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/table_tool.h"
#include "cli/tool_run_support.h"
#include "storage/blob/blob_file_format.h"
#include "storage/file_test_support.h"
#include "storage/index/index_file_format.h"
#include "storage/record/data_file_header.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using nlohmann::ordered_json;
using testing::TBytes;
using testing::TTempDir;

using testing::TRun;
using testing::Tool;

// A table of two fields kept in a primary, a secondary and the text index, with memo values
// in 128-byte blocks, pages of 1024 bytes and two deleted records (physical 9 and 21, Ids 9
// and 21).
class VerifyDamage : public ::testing::Test {
public:
  // SetUp builds the table with the tool's own commands: create from the schema, load 40 records,
  // delete two. It then requires a clean verify, so that in EachDamageIsNamed a status of 1 can
  // come only from the bytes a case changes.
  void SetUp() override {
    const ordered_json schema = {
        {"fields",
         {{{"name", "Id"}, {"type", "ftInteger"}},
          {{"name", "Name"}, {"type", "ftString"}, {"size", 12}, {"required", true}},
          {{"name", "Memo"}, {"type", "ftMemo"}}}},
        {"indexes",
         {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}, {{"name", "ByName"}, {"fields", "Name"}}}},
        {"textIndexFields", "Name"},
        {"blobBlockSize", 128},
        {"indexPageSize", 1024}};
    std::ofstream(dir_.File("schema.json")) << schema.dump();
    ASSERT_EQ(Tool({"create", Table(), "--schema", dir_.File("schema.json")}).Status, 0);
    std::string records;
    for (int id = 1; id <= 40; ++id) {
      // Every third Id (3, 6, ..., 39) gets a 300-byte memo of one repeated letter, so 13 records
      // have BLOB chains; Id 3, for example, gives 'a' + 3, a run of 'd'. Every other record gets
      // an empty memo.
      const std::string memo = id % 3 == 0 ? std::string(300, static_cast<char>('a' + id % 26)) : std::string();
      records += ordered_json{{"Id", id}, {"Name", "name " + std::to_string(id)}, {"Memo", memo}}.dump() + "\n";
    }
    ASSERT_EQ(Tool({"load", Table()}, records).Status, 0);
    ASSERT_EQ(Tool({"delete", Table(), "--recno", "9"}).Status, 0);
    ASSERT_EQ(Tool({"delete", Table(), "--recno", "20"}).Status, 0);
    const TRun clean = Tool({"verify", Table()});
    ASSERT_EQ(clean.Status, 0) << clean.Out << clean.Err;
  }

  std::string Table() const { return dir_.File("t"); }
  std::string Data() const { return Table() + ".dat"; }
  std::string Index() const { return Table() + ".idx"; }
  std::string Blob() const { return Table() + ".blb"; }
  // The offset of physical record n, counted from 1: a 512-byte header, 768 bytes for each field
  // description, then n - 1 records of the header's record size. With the 3 fields here, record 1
  // starts at 512 + 3 * 768 = 2816.
  std::int64_t RecordOffset(std::int32_t n) const {
    const TBytes header = testing::ReadBytes(Data());
    const auto fields = LoadLittleEndian<std::uint16_t>(header.data() + DataHeader::FieldCount);
    const auto size = LoadLittleEndian<std::uint16_t>(header.data() + DataHeader::RecordSize);
    return 512 + 768 * static_cast<std::int64_t>(fields) + (n - 1) * static_cast<std::int64_t>(size);
  }
  static std::int32_t ReadI32(const std::string &path, std::int64_t offset) {
    return LoadLittleEndian<std::int32_t>(testing::ReadBytes(path).data() + offset);
  }
  // The file is opened for input and output so that it is not truncated; the bytes overwrite what
  // is at the offset in place.
  static void Write(const std::string &path, std::int64_t offset, const TBytes &bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void WriteI32(const std::string &path, std::int64_t offset, std::int32_t value) {
    TBytes bytes(4);
    StoreLittleEndian<std::int32_t>(bytes.data(), value);
    Write(path, offset, bytes);
  }
  static void WriteU16(const std::string &path, std::int64_t offset, std::uint16_t value) {
    TBytes bytes(2);
    StoreLittleEndian<std::uint16_t>(bytes.data(), value);
    Write(path, offset, bytes);
  }
  // The first leaf entry's record pointer of the primary index (a root leaf, keys of 5 bytes).
  std::int64_t PrimaryLeafPointer(std::int32_t entry) const {
    // The first slot of the roots area is read as a page number counted from 1, so root 1 is the
    // page at IndexFirstPageOffset. Each entry is 9 bytes (a 5-byte key, then a 4-byte pointer),
    // so entry 1's pointer lies PageHeaderSize + 9 + 5 bytes into that page.
    const std::int32_t root = ReadI32(Index(), IndexRootsOffset);
    return IndexFirstPageOffset + (root - 1) * 1024 + PageHeaderSize + entry * (5 + 4) + 5;
  }

  TTempDir dir_;
};

// Each case has a name for the trace, a change to the files, and substrings that must each appear
// somewhere in verify's output.
TEST_F(VerifyDamage, EachDamageIsNamed) {
  const struct {
    const char *Name;
    std::function<void(VerifyDamage &)> Damage;
    std::vector<const char *> Expected;
  } cases[] = {
      {"a changed value",
       [](VerifyDamage &t) { Write(t.Data(), t.RecordOffset(5) + 25 + 6, {'X'}); },
       {"Invalid record hash for physical record # 5 (logical record ID of 5)", "Key of index ByName does not match",
        "Index Sys Text"}},
      {"a zeroed run of 512 bytes",
       [](VerifyDamage &t) { Write(t.Data(), t.RecordOffset(12), TBytes(512, 0)); },
       {"Invalid logical record ID for physical record # 12", "Required field Name blank",
        "Duplicate logical record ID", "Invalid record hash"}},
      {"a record listed twice and another lost",
       [](VerifyDamage &t) { WriteI32(t.Index(), t.PrimaryLeafPointer(1), ReadI32(t.Index(), t.PrimaryLeafPointer(0))); },
       {"listed twice in index Primary", "missing from index Primary"}},
      {"a free record chain that loops",
       [](VerifyDamage &t) { WriteI32(t.Data(), t.RecordOffset(21) + 1, 21); },
       {"Recursive free record pointer for physical record # 21"}},
      {"a deleted record off the free chain",
       [](VerifyDamage &t) { WriteI32(t.Data(), t.RecordOffset(21) + 1, 0); },
       {"Deleted physical record # 9 not in the free record chain"}},
      {"a BLOB free list that is cut",
       [](VerifyDamage &t) { WriteI32(t.Blob(), BlobFreeBlockOffset, 0); },
       {"Lost BLOB block #"}},
      {"a BLOB free list that loops",
       [](VerifyDamage &t) {
         // Blocks are counted from 1 after the BLOB header, at 128 bytes each; writing the head
         // block's own number into its next link makes a loop of one block.
         const std::int32_t head = ReadI32(t.Blob(), BlobFreeBlockOffset);
         WriteI32(t.Blob(), BlobHeaderSize + (head - 1) * 128 + BlockNextOffset, head);
       },
       {"Recursive free BLOB block pointer"}},
      {"a record size of 0", [](VerifyDamage &t) { WriteU16(t.Data(), DataHeader::RecordSize, 0); },
       {"Invalid physical record length in table header"}},
      {"a record size of 2", [](VerifyDamage &t) { WriteU16(t.Data(), DataHeader::RecordSize, 2); },
       {"Invalid physical record length in table header"}},
      {"a next record number of 0x80000000",
       [](VerifyDamage &t) { WriteI32(t.Data(), DataHeader::NextRecordNumber, INT32_MIN); },
       {"Physical record count not correct"}},
      {"a BLOB file one block short",
       [](VerifyDamage &t) {
         // Cutting exactly one 128-byte block off the end leaves the BLOB file shorter than its
         // header's block count requires.
         std::filesystem::resize_file(t.Blob(), std::filesystem::file_size(t.Blob()) - 128);
       },
       {"Physical BLOB block count not correct"}},
  };
  // The undamaged files are read once; each case writes all three back before changing them, so no
  // case sees another case's damage.
  const TBytes data = testing::ReadBytes(Data());
  const TBytes index = testing::ReadBytes(Index());
  const TBytes blob = testing::ReadBytes(Blob());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(Data(), data);
    testing::WriteBytes(Index(), index);
    testing::WriteBytes(Blob(), blob);
    c.Damage(*this);
    const TRun run = Tool({"verify", Table()});
    EXPECT_EQ(run.Status, 1) << run.Out;
    for (const char *expected : c.Expected) {
      // find matches substrings, so an expected text may be only part of a reported line, and a
      // case may list several lines.
      EXPECT_NE(run.Out.find(expected), std::string::npos) << expected << "\n" << run.Out << run.Err;
    }
  }
}

// The example schema and records are loaded, then record 1 is updated (including a non-ASCII
// Customer value) and record 2 deleted; verify must then report nothing at all.
TEST(VerifyClean, TheExampleTableVerifiesAfterChanges) {
  TTempDir dir;
  const std::string examples = NEXORA_EXAMPLES_DIR;
  const std::string table = dir.File("orders");
  ASSERT_EQ(Tool({"create", table, "--schema", examples + "/orders.schema.json"}).Status, 0);
  std::ifstream recordsFile(examples + "/orders.jsonl");
  const std::string records((std::istreambuf_iterator<char>(recordsFile)), {});
  ASSERT_EQ(Tool({"load", table}, records).Status, 0);
  ASSERT_EQ(Tool({"update", table, "--recno", "1"}, R"({"Notes": "changed words here", "Customer": "Ånne"})").Status,
            0);
  ASSERT_EQ(Tool({"delete", table, "--recno", "2"}).Status, 0);
  const TRun run = Tool({"verify", table});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out, "");
}

// Each case is a single field beside a plain 4-character string S. create must exit with 1, name
// the problem in its error output, and leave no data file behind.
TEST(CreateRefuses, DefinitionsNoTableCouldUse) {
  const struct {
    const char *Name;
    ordered_json Field;
    const char *TextIndexField;
    const char *Expected;
  } cases[] = {
      {"a text index on an integer", {{"name", "F"}, {"type", "ftInteger"}}, "F", "Sys Text"},
      {"a text index on a date", {{"name", "F"}, {"type", "ftDate"}}, "F", "Sys Text"},
      {"a text index on a BLOB", {{"name", "F"}, {"type", "ftBlob"}}, "F", "Sys Text"},
      {"BCD decimals no value can hold", {{"name", "F"}, {"type", "ftBCD"}, {"decimals", 33}}, "", "'F'"},
      {"BCD decimals of 255", {{"name", "F"}, {"type", "ftBCD"}, {"decimals", 255}}, "", "'F'"},
      {"an integer minimum above the maximum",
       {{"name", "F"}, {"type", "ftInteger"}, {"min", "10"}, {"max", "9"}},
       "",
       "min/max"},
      {"a string minimum above the maximum",
       {{"name", "F"}, {"type", "ftString"}, {"size", 5}, {"min", "b"}, {"max", "a"}},
       "",
       "min/max"},
      {"a date minimum above the maximum",
       {{"name", "F"}, {"type", "ftDate"}, {"min", "2024-02-01"}, {"max", "2024-01-31"}},
       "",
       "min/max"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    ordered_json schema = {{"fields", {c.Field, {{"name", "S"}, {"type", "ftString"}, {"size", 4}}}}};
    // An empty TextIndexField means the schema gets no textIndexFields key at all.
    if (*c.TextIndexField != '\0') {
      schema["textIndexFields"] = c.TextIndexField;
    }
    std::ofstream(dir.File("schema.json")) << schema.dump();
    const TRun run = Tool({"create", dir.File("t"), "--schema", dir.File("schema.json")});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.dat")));
  }
  // The bounds the same rules take.
  TTempDir dir;
  // The accepted edges of the same rules: a minimum equal to the maximum, 32 BCD decimals where 33
  // is refused, ordered string bounds, and text index fields on both a string and a memo, listed
  // with ";".
  const ordered_json schema = {
      {"fields",
       {{{"name", "F"}, {"type", "ftInteger"}, {"min", "9"}, {"max", "9"}},
        {{"name", "D"}, {"type", "ftBCD"}, {"decimals", 32}},
        {{"name", "S"}, {"type", "ftString"}, {"size", 4}, {"min", "a"}, {"max", "b"}},
        {{"name", "M"}, {"type", "ftMemo"}}}},
      {"textIndexFields", "S;M"}};
  std::ofstream(dir.File("schema.json")) << schema.dump();
  const TRun run = Tool({"create", dir.File("t"), "--schema", dir.File("schema.json")});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // info succeeding shows that the accepted table can also be opened.
  EXPECT_EQ(Tool({"info", dir.File("t")}).Status, 0);
}

} // namespace
} // namespace nexora
