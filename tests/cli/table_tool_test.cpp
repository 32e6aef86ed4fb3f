/*
 * Runs nexora-table through the Tool helper, which takes arguments and optional standard input and
 * returns the exit status and captured output, and checks create, load, dump, update, delete,
 * info, verify and locate. Lines parses each non-empty output line as ordered_json, which keeps
 * member order, so comparisons of parsed lines also check the order of members. The TableTool
 * fixture creates table "t" from a schema written into a temp directory; TableToolData preloads a
 * small indexed table, and TableToolDamage builds one with a multi-block memo and many index
 * pages, which Patch then overwrites at format offsets so that verify reports the damage. Across
 * the cases, status 0 is success, 1 an engine or data failure and 2 bad usage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/table_tool.h"
#include "cli/tool_run_support.h"
#include "storage/blob/blob_file_format.h"
#include "storage/file_test_support.h"
#include "storage/index/index_file_format.h"
#include "storage/record/data_file_header.h"
#include "storage/record/field_def.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using nlohmann::ordered_json;
using testing::TTempDir;

using testing::TRun;
using testing::Tool;

// Blank lines are skipped; any other line that is not JSON makes parse throw.
std::vector<ordered_json> Lines(const std::string &text) {
  std::vector<ordered_json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(ordered_json::parse(line));
    }
  }
  return lines;
}

// Overwrites four bytes in place as a little-endian 32-bit value; opening for input and output
// keeps the file from being truncated, and a negative value is written as its two's-complement bit
// pattern.
void Patch(const std::string &path, std::int64_t offset, std::int32_t value) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  std::uint8_t bytes[4];
  StoreLittleEndian<std::uint32_t>(bytes, static_cast<std::uint32_t>(value));
  file.write(reinterpret_cast<const char *>(bytes), 4);
}

class TableTool : public ::testing::Test {
protected:
  std::string Table(const std::string &name = "t") const { return dir_.File(name); }
  // Overwrites any earlier file of the same name and returns its full path, so a schema can be
  // rewritten between runs.
  std::string WriteFile(const std::string &name, const std::string &text) const {
    std::ofstream(dir_.File(name)) << text;
    return dir_.File(name);
  }
  // Creates table "t" from a schema.
  void Create(const ordered_json &schema, const std::vector<std::string> &extra = {}) {
    // Extra arguments are appended after the schema option.
    std::vector<std::string> arguments = {"create", Table(), "--schema", WriteFile("schema.json", schema.dump())};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const TRun run = Tool(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
  }

  TTempDir dir_;
};

// Dumped lines must equal the loaded ones in the same order once the RecordID that dump adds,
// numbered from 1, is removed.
TEST_F(TableTool, TheExampleRoundTrips) {
  const std::string examples = NEXORA_EXAMPLES_DIR;
  ASSERT_EQ(Tool({"create", Table("orders"), "--schema", examples + "/orders.schema.json"}).Status, 0);
  std::ifstream recordsFile(examples + "/orders.jsonl");
  const std::string records((std::istreambuf_iterator<char>(recordsFile)), {});
  const TRun load = Tool({"load", Table("orders")}, records);
  ASSERT_EQ(load.Status, 0) << load.Err;
  EXPECT_EQ(load.Out, "3\n");
  // The table is named here by its data file, ".dat" included.
  const TRun dump = Tool({"dump", Table("orders") + ".dat"});
  ASSERT_EQ(dump.Status, 0) << dump.Err;
  const std::vector<ordered_json> loaded = Lines(records);
  std::vector<ordered_json> dumped = Lines(dump.Out);
  ASSERT_EQ(dumped.size(), loaded.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    EXPECT_EQ(dumped[i]["RecordID"], static_cast<int>(i + 1));
    dumped[i].erase("RecordID");
    EXPECT_EQ(dumped[i], loaded[i]);
  }
  EXPECT_EQ(Tool({"verify", Table("orders")}).Status, 0);
}

struct TKindCase {
  const char *Name;
  bool Encrypted;
  int Compression;
};

class TableToolKinds : public TableTool, public ::testing::WithParamInterface<TKindCase> {};

TEST_P(TableToolKinds, EveryFieldKindRoundTrips) {
  const TKindCase &c = GetParam();
  ordered_json schema = {{"fields",
                          {{{"name", "Str"}, {"type", "ftString"}, {"size", 10}, {"charCase", "upper"}},
                           {{"name", "Small"}, {"type", "ftSmallint"}},
                           {{"name", "Int"}, {"type", "ftInteger"}},
                           {{"name", "W"}, {"type", "ftWord"}},
                           {{"name", "B"}, {"type", "ftBoolean"}},
                           {{"name", "F"}, {"type", "ftFloat"}},
                           {{"name", "Money"}, {"type", "ftCurrency"}},
                           {{"name", "Dec"}, {"type", "ftBCD"}, {"size", 3}},
                           {{"name", "D"}, {"type", "ftDate"}},
                           {{"name", "T"}, {"type", "ftTime"}},
                           {{"name", "DT"}, {"type", "ftDateTime"}},
                           {{"name", "Bytes"}, {"type", "ftBytes"}, {"size", 4}},
                           {{"name", "VarBytes"}, {"type", "ftVarBytes"}, {"size", 8}},
                           {{"name", "Auto"}, {"type", "ftAutoInc"}},
                           {{"name", "Blob"}, {"type", "ftBlob"}, {"compression", c.Compression}},
                           {{"name", "Memo"}, {"type", "ftMemo"}},
                           {{"name", "Pic"}, {"type", "ftGraphic"}},
                           {{"name", "Fixed"}, {"type", "ftFixedChar"}, {"size", 5}},
                           {{"name", "Wide"}, {"type", "ftWideString"}, {"size", 6}},
                           {{"name", "Large"}, {"type", "ftLargeint"}},
                           {{"name", "Id"}, {"type", "ftGuid"}}}}};
  // An encrypted table needs the password on every later command, so it is kept as arguments to
  // append.
  std::vector<std::string> passwords;
  if (c.Encrypted) {
    schema["password"] = "s3cret";
    passwords = {"--password", "s3cret"};
  }
  Create(schema);
  // Many values sit at the edge of their kind: Small and W at the 16-bit limits, Int at the 32-bit
  // maximum, and Large at -(2^53 + 1), which a double cannot hold exactly and so only survives as
  // an integer.
  const ordered_json record = {{"Str", "ÄBC"},
                               {"Small", -32768},
                               {"Int", 2147483647},
                               {"W", 65535},
                               {"B", true},
                               {"F", 1.5},
                               {"Money", -2.25},
                               {"Dec", "-12.345"},
                               {"D", "2026-02-28"},
                               {"T", "23:59:58.999"},
                               {"DT", "1999-12-31T12:00:00.500"},
                               {"Bytes", {{"base64", "AQIDBA=="}}},
                               {"VarBytes", {{"base64", "/w=="}}},
                               {"Auto", 7},
                               {"Blob", {{"base64", std::string(4000, 'A')}}},
                               {"Memo", "naïve café"},
                               {"Pic", nullptr},
                               {"Fixed", "ab  "},
                               {"Wide", "Ωμέγα"},
                               {"Large", -9007199254740993},
                               {"Id", "{01234567-89AB-CDEF-0123-456789ABCDEF}"}};
  std::vector<std::string> load = {"load", Table()};
  load.insert(load.end(), passwords.begin(), passwords.end());
  const TRun loaded = Tool(load, record.dump() + "\n");
  ASSERT_EQ(loaded.Status, 0) << loaded.Err;
  std::vector<std::string> dump = {"dump", Table()};
  dump.insert(dump.end(), passwords.begin(), passwords.end());
  const TRun dumped = Tool(dump);
  ASSERT_EQ(dumped.Status, 0) << dumped.Err;
  ordered_json back = Lines(dumped.Out).at(0);
  back.erase("RecordID");
  ordered_json expected = record;
  expected["Fixed"] = "ab  "; // fixed-length text keeps its blanks
  EXPECT_EQ(back, expected);
  if (c.Encrypted) {
    // Without the password the encrypted table cannot be dumped.
    EXPECT_EQ(Tool({"dump", Table()}).Status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TableToolKinds,
                         ::testing::Values(TKindCase{"Plain", false, 0}, TKindCase{"Compressed", false, 6},
                                           TKindCase{"Encrypted", true, 6}),
                         [](const auto &info) { return std::string(info.param.Name); });

class TableToolData : public TableTool {
protected:
  void SetUp() override {
    Create(
        {{"fields", {{{"name", "Id"}, {"type", "ftInteger"}}, {{"name", "Name"}, {"type", "ftString"}, {"size", 12}}}},
         {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}}}});
  }
  // Builds one JSON line per Id from first to last inclusive, with Name "n" followed by the
  // number.
  std::string Records(int first, int last) {
    std::string text;
    for (int id = first; id <= last; ++id) {
      text += ordered_json{{"Id", id}, {"Name", "n" + std::to_string(id)}}.dump() + "\n";
    }
    return text;
  }
};

TEST_F(TableToolData, AFailedLoadKeepsNothingInATransaction) {
  ASSERT_EQ(Tool({"load", Table()}, Records(1, 2)).Status, 0);
  const std::string before = Tool({"dump", Table()}).Out;
  const std::string bad = Records(10, 11) +
                          R"({"Id": "twelve", "Name": "x"})"
                          "\n" +
                          Records(13, 14);
  const TRun run = Tool({"load", Table()}, bad);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("line 3"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("\"Id\""), std::string::npos) << run.Err;
  EXPECT_EQ(Tool({"dump", Table()}).Out, before);
  // One by one, the lines before the bad one stay.
  EXPECT_EQ(Tool({"load", Table(), "--no-transaction"}, bad).Status, 1);
  // Without a transaction Ids 10 and 11 stay and load stops at the bad line, so 2 earlier records
  // plus 2 make 4.
  EXPECT_EQ(Lines(Tool({"dump", Table()}).Out).size(), 4u);
}

TEST_F(TableToolData, ValuesThatDoNotFitAreRefusedByName) {
  const struct {
    const char *Line;
    const char *Expected;
  } cases[] = {{R"({"Nope": 1})", "unknown field \"Nope\""},
               {R"({"Id": 3000000000})", "\"Id\""},
               {R"({"Name": "far too long a name"})", "\"Name\""},
               {R"({"Name": "snow ☃"})", "Windows-1252"},
               {R"({"Id": 1, "Name": 5})", "\"Name\""},
               {"not json", "line 1"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Line);
    const TRun run = Tool({"load", Table()}, std::string(c.Line) + "\n");
    EXPECT_NE(run.Status, 0);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
  }
  // No case stored anything, so the table is still empty.
  EXPECT_EQ(Tool({"dump", Table()}).Out, "");
}

TEST_F(TableToolData, UpdateAndDeleteByRecordNumber) {
  ASSERT_EQ(Tool({"load", Table()}, Records(1, 3)).Status, 0);
  EXPECT_EQ(Tool({"update", Table(), "--recno", "2"}, R"({"Name": "second"})").Status, 0);
  EXPECT_EQ(Tool({"delete", Table(), "--recno", "1"}).Status, 0);
  const std::vector<ordered_json> rows = Lines(Tool({"dump", Table()}).Out);
  // Deleting record 1 leaves the updated record 2 first and Id 3 second.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Name"], "second");
  EXPECT_EQ(rows[1]["Id"], 3);
  // A record number past the end is a usage error, status 2.
  EXPECT_EQ(Tool({"delete", Table(), "--recno", "9"}).Status, 2);
  // Natural order shows the same live records.
  EXPECT_EQ(Lines(Tool({"dump", Table(), "--natural"}).Out).size(), 2u);
}

TEST_F(TableToolData, ATableWithoutItsIndexFileIsDumpedAfterTheRebuild) {
  ASSERT_EQ(Tool({"load", Table()}, Records(1, 3)).Status, 0);
  // Without its index file the table is still dumped in full and then verifies.
  std::filesystem::remove(Table() + ".idx");
  const TRun run = Tool({"dump", Table()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).size(), 3u);
  EXPECT_EQ(Tool({"verify", Table()}).Status, 0);
}

TEST_F(TableToolData, InfoDescribesHeaderFieldsAndIndexes) {
  ASSERT_EQ(Tool({"load", Table()}, Records(1, 2)).Status, 0);
  const TRun run = Tool({"info", Table()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const ordered_json info = ordered_json::parse(run.Out);
  EXPECT_EQ(info["recordCount"], 2);
  EXPECT_EQ(info["fields"][1]["name"], "Name");
  EXPECT_EQ(info["fields"][1]["kind"], "ftString");
  EXPECT_EQ(info["fields"][1]["size"], 12);
  EXPECT_EQ(info["indexes"][0]["fields"], "Id");
  // Besides the declared ById, info lists a last index numbered 31 named "Sys Text".
  EXPECT_EQ(info["indexes"].back()["number"], 31);
  EXPECT_EQ(info["indexes"].back()["name"], "Sys Text");
}

class TableToolDamage : public TableTool {
protected:
  void SetUp() override {
    // 128-byte blob blocks put record 1's 500-byte memo, the only non-empty one, over several
    // blocks, and 600 records fill several 1024-byte index pages.
    Create({{"fields", {{{"name", "Id"}, {"type", "ftInteger"}}, {{"name", "Memo"}, {"type", "ftMemo"}}}},
            {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}}},
            {"blobBlockSize", 128},
            {"indexPageSize", 1024}});
    std::string records;
    for (int id = 1; id <= 600; ++id) {
      records += ordered_json{{"Id", id}, {"Memo", id == 1 ? std::string(500, 'm') : std::string()}}.dump() + "\n";
    }
    ASSERT_EQ(Tool({"load", Table()}, records).Status, 0);
    ASSERT_EQ(Tool({"verify", Table()}).Status, 0);
  }
  TRun Verify() { return Tool({"verify", Table()}); }
};

TEST_F(TableToolDamage, AWrongRecordCount) {
  // The header then claims 605 records while 600 are stored.
  Patch(Table() + ".dat", DataHeader::RecordCount, 605);
  const TRun run = Verify();
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Record count"), std::string::npos) << run.Out;
}

TEST_F(TableToolDamage, ABlobChainLoop) {
  // The memo's first block names itself as the next one.
  Patch(Table() + ".blb", BlobHeaderSize + BlockNextOffset, 1);
  const TRun run = Verify();
  EXPECT_EQ(run.Status, 1);
  // The loop is reported against physical record 1, the record owning the memo.
  EXPECT_NE(run.Out.find("Recursive intra-block pointer in BLOB file for physical record # 1"), std::string::npos)
      << run.Out;
}

TEST_F(TableToolDamage, ABrokenPageChain) {
  // The first leaf that links to a next one stops linking.
  const std::string path = Table() + ".idx";
  const testing::TBytes bytes = testing::ReadBytes(path);
  bool patched = false;
  // Steps over whole 1024-byte pages, the page size set in SetUp, and patches only the first
  // match; the assertion after the loop makes sure one existed.
  for (std::int64_t at = IndexFirstPageOffset; at + 1024 <= static_cast<std::int64_t>(bytes.size()) && !patched;
       at += 1024) {
    const auto kind = bytes[static_cast<std::size_t>(at + PageKindOffset)];
    if (kind == 2 && LoadLittleEndian<std::uint32_t>(bytes.data() + at + PageNextOffset) != 0) {
      Patch(path, at + PageNextOffset, 0);
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  const TRun run = Verify();
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Invalid page chain at index page"), std::string::npos) << run.Out;
  // verify names the primary index "Primary", not by its schema name ById.
  EXPECT_NE(run.Out.find("of index Primary"), std::string::npos) << run.Out;
}

TEST_F(TableToolDamage, DamagedDefinitionsGiveTheVerificationText) {
  // Field 1's stored record offset no longer follows the layout.
  std::fstream file(Table() + ".dat", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(512 + TFieldDef::RecordOffsetOffset);
  file.put(static_cast<char>(99));
  // Closing flushes the changed byte to disk before the tool reads the file.
  file.close();
  // dump only fails, while verify gives the detailed text.
  EXPECT_EQ(Tool({"dump", Table()}).Status, 1);
  const TRun run = Verify();
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Invalid field offset for field Id"), std::string::npos) << run.Out;
}

TEST_F(TableTool, HelpVersionAndBadUsage) {
  const struct {
    std::vector<std::string> Arguments;
    int Status;
    const char *Text;
  } cases[] = {{{"--help"}, 0, "Usage: nexora-table"},
               {{"--version"}, 0, "nexora-table"},
               {{"dump", "--help"}, 0, "--natural"},
               {{}, 2, "Usage"},
               {{"frobnicate", "x"}, 2, "unknown command"},
               {{"dump"}, 2, "needs a TABLE"},
               {{"dump", "x", "--bogus"}, 2, "unknown option"},
               {{"update", "x", "--recno", "two"}, 2, "--recno"},
               {{"create", "x"}, 2, "--schema"},
               {{"dump", "/nonexistent-dir/t"}, 1, "NEXORA Engine Error"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    const TRun run = Tool(c.Arguments);
    EXPECT_EQ(run.Status, c.Status);
    // Output and error are searched together, since the text may come on either stream.
    EXPECT_NE((run.Out + run.Err).find(c.Text), std::string::npos) << run.Out << run.Err;
  }
}

TEST_F(TableTool, AFreshTableVerifiesAndDumpsEmptyInEveryOrder) {
  const std::string examples = NEXORA_EXAMPLES_DIR;
  ASSERT_EQ(Tool({"create", Table("orders"), "--schema", examples + "/orders.schema.json"}).Status, 0);
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"verify", Table("orders")}, {"dump", Table("orders")}, {"dump", "--natural", Table("orders")}}) {
    const TRun run = Tool(arguments);
    EXPECT_EQ(run.Status, 0) << arguments[0] << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << arguments[0];
  }
}

TEST_F(TableTool, SchemaNumbersThatDoNotFitTheirSlotAreRefusedNotWrapped) {
  const ordered_json bcd = {{"name", "Amount"}, {"type", "ftBCD"}};
  const ordered_json blob = {{"name", "Data"}, {"type", "ftBlob"}};
  const auto with = [](ordered_json field, const char *member, std::int64_t value) {
    field[member] = value;
    return ordered_json{{"fields", {field}}};
  };
  const struct {
    const char *Name;
    ordered_json Schema;
    const char *Member;
  } cases[] = {
      {"BCD decimals 300", with(bcd, "decimals", 300), "decimals"},
      {"BCD decimals -1", with(bcd, "decimals", -1), "decimals"},
      {"BCD size 256", with(bcd, "size", 256), "size"},
      {"field size 70000", {{"fields", {{{"name", "S"}, {"type", "ftString"}, {"size", 70000}}}}}, "size"},
      {"compression 257", with(blob, "compression", 257), "compression"},
      {"user major version 70000", {{"fields", {blob}}, {"userMajorVersion", 70000}}, "userMajorVersion"},
      {"block size 2^32 + 512", {{"fields", {blob}}, {"blobBlockSize", 4294967808LL}}, "blobBlockSize"},
      {"negative page size", {{"fields", {blob}}, {"indexPageSize", -4096}}, "indexPageSize"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = Tool({"create", Table(), "--schema", WriteFile("schema.json", c.Schema.dump())});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(std::string("\"") + c.Member + "\" is out of range"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(Table() + ".dat"));
  }
}

TEST_F(TableTool, BytesThatDoNotFitAreRefusedOnLoad) {
  Create({{"fields", {{{"name", "V"}, {"type", "ftVarBytes"}, {"size", 8}}}}});
  // count picks one of two fixed payloads; only the one for count 6 fits the 8-byte field.
  const auto line = [](std::size_t count) {
    return ordered_json{{"V", {{"base64", std::string(count == 6 ? "AAECAwQF" : "AAECAwQFBgc=")}}}}.dump() + "\n";
  };
  EXPECT_EQ(Tool({"load", Table()}, line(6)).Status, 0);
  const TRun tooLong = Tool({"load", Table()}, line(8));
  EXPECT_EQ(tooLong.Status, 1);
  EXPECT_NE(tooLong.Err.find("more bytes than the field holds"), std::string::npos) << tooLong.Err;
  const std::vector<ordered_json> dumped = Lines(Tool({"dump", Table()}).Out);
  ASSERT_EQ(dumped.size(), 1u);
  // The refused load stored nothing, so the one earlier value remains.
  EXPECT_EQ(dumped[0]["V"]["base64"], "AAECAwQF");
}

TEST_F(TableTool, CreatingAnExistingTableIsRefused) {
  Create({{"fields", {{{"name", "Id"}, {"type", "ftInteger"}}}}});
  // The schema file from the first create is reused for the second.
  const TRun run = Tool({"create", Table(), "--schema", dir_.File("schema.json")});
  EXPECT_EQ(run.Status, 1);
  // The refusal is recognized by the engine error number in the message.
  EXPECT_NE(run.Err.find("13060"), std::string::npos) << run.Err;
}

TEST_F(TableTool, LocatePrintsTheFirstMatchAsDumpDoes) {
  const std::string examples = NEXORA_EXAMPLES_DIR;
  ASSERT_EQ(Tool({"create", Table("orders"), "--schema", examples + "/orders.schema.json"}).Status, 0);
  std::ifstream recordsFile(examples + "/orders.jsonl");
  const std::string records((std::istreambuf_iterator<char>(recordsFile)), {});
  ASSERT_EQ(Tool({"load", Table("orders")}, records).Status, 0);
  const std::vector<ordered_json> dumped = Lines(Tool({"dump", Table("orders")}).Out);
  ASSERT_EQ(dumped.size(), 3u);
  // Prepends "locate" and the table, leaving only the search options to each call.
  const auto locate = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"locate", Table("orders")});
    return Tool(arguments);
  };
  // A number, through the primary index: the same line dump prints.
  TRun run = locate({"--field", "OrderNo=2"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // locate prints the match exactly as dump prints that record, RecordID included.
  EXPECT_EQ(run.Out, dumped[1].dump() + "\n");
  // Text as it is given, without JSON quotes; case-insensitive through ByCustomer.
  run = locate({"--field", "Customer=ZOË MÜLLER", "--case-insensitive"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 3); // ByCustomer: Placed descending
  run = locate({"--field", "Customer=zoë müller"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 3);
  run = locate({"--field", "Customer=Zo", "--partial"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 1);
  // Several fields, booleans and BCD text; a JSON-quoted string is the same value.
  run = locate({"--field", "Paid=true", "--field", "Total=\"7.50\""});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 3);
  // The quoted and the unquoted BCD text find the same record.
  run = locate({"--field", "Paid=true", "--field", "Total=7.50"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 3);
  run = locate({"--field", "Placed=2026-12-02T14:05:12.250"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 2);
  // The first match in the order asked for.
  run = locate({"--field", "Paid=true", "--index", "ByCustomer"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 3);
  // Without --index the first paid record is a different one, so the order searched decides which
  // match is printed.
  run = locate({"--field", "Paid=true"});
  EXPECT_EQ(Lines(run.Out).at(0)["OrderNo"], 1);
  // None: exit status 1, nothing printed.
  run = locate({"--field", "Customer=Nobody"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("no record matches"), std::string::npos) << run.Err;
  run = locate({"--field", "Customer=zoë müller", "--field", "Paid=false"});
  // Several --field options must all match one record, so a customer who matches combined with the
  // wrong Paid finds nothing.
  EXPECT_EQ(run.Status, 1);
}

TEST_F(TableToolData, LocateTakesNullAndRefusesBadUsage) {
  ASSERT_EQ(Tool({"load", Table()}, Records(1, 3) + R"({"Id": 4, "Name": null})" "\n").Status, 0);
  // The bare word null looks for a null field value.
  TRun run = Tool({"locate", Table(), "--field", "Name=null"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out).at(0)["Id"], 4);
  run = Tool({"locate", Table(), "--field", "Name=\"n2\""});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // The quoted text matches the same as unquoted, and the output keeps dump's member order,
  // RecordID first.
  EXPECT_EQ(run.Out, ordered_json({{"RecordID", 2}, {"Id", 2}, {"Name", "n2"}}).dump() + "\n");
  // A number given to a string field is its text.
  ASSERT_EQ(Tool({"load", Table()}, R"({"Id": 5, "Name": "42"})" "\n").Status, 0);
  // load refuses a number for a string field, but locate takes a number given to one as its text.
  EXPECT_EQ(Lines(Tool({"locate", Table(), "--field", "Name=42"}).Out).at(0)["Id"], 5);
  const struct {
    std::vector<std::string> Arguments;
    int Status;
    const char *Text;
  } cases[] = {{{"locate", "--help"}, 0, "--field NAME=VALUE"},
               {{"locate", Table()}, 2, "--field"},
               {{"locate", Table(), "--field", "Name"}, 2, "NAME=VALUE"},
               {{"locate", Table(), "--field", "Nope=1"}, 2, "unknown field \"Nope\""},
               {{"locate", Table(), "--field", "Id=twelve"}, 2, "\"Id\""},
               {{"locate", Table(), "--field", "Id=1", "--partial"}, 2, "--partial"},
               {{"locate", Table(), "--field", "Id=1", "--index", "Nope"}, 1, "NEXORA Engine Error"},
               {{"locate", Table(), "--field"}, 2, "--field needs a value"}};
  // Usage mistakes give status 2, while an index the table lacks reaches the engine and gives 1.
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    const TRun failed = Tool(c.Arguments);
    EXPECT_EQ(failed.Status, c.Status);
    EXPECT_NE((failed.Out + failed.Err).find(c.Text), std::string::npos) << failed.Out << failed.Err;
  }
}

} // namespace
} // namespace nexora
