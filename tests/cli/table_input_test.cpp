// Bad input to nexora-table, run as a real process: schema texts longer than the table
// keeps, JSON lines that name a field twice or cannot be read. Each is refused with the
// limit or the line in its message, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tool_process_support.h"
#include "storage/file_test_support.h"

namespace nexora {
namespace {

using nlohmann::ordered_json;
using testing::RunProcess;
using testing::TProcessRun;
using testing::TTempDir;

class TableInput : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return dir_.File(name); }
  std::string Table() const { return Path("t"); }
  // Each call rewrites in.txt with the given input, an empty string by default, so no run reads
  // the input left by an earlier one.
  TProcessRun Run(const std::vector<std::string> &arguments, const std::string &input = {}) const {
    std::ofstream(Path("in.txt"), std::ios::binary) << input;
    return RunProcess(NEXORA_TABLE_TOOL, arguments, Path("in.txt"), Path("run"));
  }
  // The schema's members are written in the order they were inserted, so the index numbers in the
  // expected messages match the positions in the JSON.
  TProcessRun Create(const ordered_json &schema) const {
    std::ofstream(Path("schema.json"), std::ios::binary) << schema.dump();
    return Run({"create", Table(), "--schema", Path("schema.json")});
  }
  // Checks each of the three extensions for table "t" and returns those that exist, so an empty
  // vector shows that a refused command left no table file behind.
  std::vector<std::string> TableFiles() const {
    std::vector<std::string> present;
    for (const char *extension : {".dat", ".idx", ".blb"}) {
      if (std::filesystem::exists(Table() + extension)) {
        present.push_back(extension);
      }
    }
    return present;
  }
  // Removes the three files whether or not they exist; std::filesystem::remove returns false for
  // an absent file instead of throwing.
  void RemoveTable() const {
    for (const char *extension : {".dat", ".idx", ".blb"}) {
      std::filesystem::remove(Table() + extension);
    }
  }
  // Uses EXPECT rather than ASSERT, so a failed dump still returns its output and the caller's
  // comparison shows what differs.
  std::string Dump() const {
    const TProcessRun dump = Run({"dump", Table()});
    EXPECT_EQ(dump.Status, 0) << dump.Err;
    return dump.Out;
  }

  TTempDir dir_;
};

// Two fields, a 10-character string and a 4-byte field, in a primary and a secondary index.
ordered_json BaseSchema() {
  return {{"fields",
           {{{"name", "Id"}, {"type", "ftInteger"}},
            {{"name", "Name"}, {"type", "ftString"}, {"size", 10}},
            {{"name", "Code"}, {"type", "ftBytes"}, {"size", 4}}}},
          {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}, {{"name", "ByName"}, {"fields", "Name"}}}}};
}

// Joins count copies of piece, so the length in bytes is count times the piece's size:
// Repeated(60, "é") gives 120 bytes that make 60 characters.
std::string Repeated(std::size_t count, const std::string &piece = "n") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

TEST_F(TableInput, SchemaTextsBeyondTheirPlaceAreRefusedWithTheLimit) {
  using TChange = std::function<void(ordered_json &)>;
  // Each case edits a fresh copy of BaseSchema; Expected is a substring that run.Err must contain.
  const struct {
    const char *Case;
    TChange Change;
    std::string Expected; // empty: created
  } cases[] = {
      {"field name of 60", [](ordered_json &s) { s["fields"][2]["name"] = Repeated(60); }, ""},
      {"field name of 61", [](ordered_json &s) { s["fields"][2]["name"] = Repeated(61); },
       "field 3 name is 61 characters long; the table keeps at most 60"},
      {"field name of 1000", [](ordered_json &s) { s["fields"][2]["name"] = Repeated(1000); },
       "field 3 name is 1000 characters long; the table keeps at most 60"},
      // Counted as the table keeps them: 60 characters of 2 UTF-8 bytes each.
      {"field name of 60 two-byte characters", [](ordered_json &s) { s["fields"][2]["name"] = Repeated(60, "é"); },
       ""},
      {"field description of 100", [](ordered_json &s) { s["fields"][0]["description"] = Repeated(100); }, ""},
      {"field description of 100000", [](ordered_json &s) { s["fields"][0]["description"] = Repeated(100000); },
       "field 1 description is 100000 characters long; the table keeps at most 100"},
      {"minimum of 101", [](ordered_json &s) { s["fields"][0]["min"] = "1" + Repeated(100, "0"); },
       "field 1 min is 101 characters long; the table keeps at most 100"},
      {"default of 101", [](ordered_json &s) { s["fields"][1]["default"] = Repeated(101); },
       "field 2 default is 101 characters long; the table keeps at most 100"},
      {"default of the string's size", [](ordered_json &s) { s["fields"][1]["default"] = Repeated(10); }, ""},
      {"default of 50 on a 10-character string", [](ordered_json &s) { s["fields"][1]["default"] = Repeated(50); },
       "field 2 default is 50 characters long; the field holds at most 10"},
      {"maximum of 11 on a 10-character string", [](ordered_json &s) { s["fields"][1]["max"] = Repeated(11, "z"); },
       "field 2 max is 11 characters long; the field holds at most 10"},
      {"default of 5 bytes on a 4-byte field", [](ordered_json &s) { s["fields"][2]["default"] = "abcde"; },
       "field 3 default is 5 characters long; the field holds at most 4"},
      {"index name of 61", [](ordered_json &s) { s["indexes"][1]["name"] = Repeated(61); },
       "index 2 name is 61 characters long; the table keeps at most 60"},
      {"table description of 100", [](ordered_json &s) { s["description"] = Repeated(100); }, ""},
      {"table description of 101", [](ordered_json &s) { s["description"] = Repeated(101); },
       "table description is 101 characters long; the table keeps at most 100"},
  };
  // RemoveTable runs first, so every case starts with no table files, even after an earlier case
  // created its table.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    RemoveTable();
    ordered_json schema = BaseSchema();
    c.Change(schema);
    const TProcessRun run = Create(schema);
    if (c.Expected.empty()) {
      ASSERT_EQ(run.Status, 0) << run.Err;
      // Kept whole: what info shows is what the schema gave.
      const ordered_json info = ordered_json::parse(Run({"info", Table()}).Out);
      // given.value(member, "") yields "" when the schema leaves a member out, so info is expected
      // to show an absent text as an empty string.
      for (std::size_t i = 0; i < schema["fields"].size(); ++i) {
        const ordered_json &given = schema["fields"][i];
        for (const char *member : {"name", "description", "min", "max", "default"}) {
          EXPECT_EQ(info["fields"][i][member], given.value(member, "")) << i << " " << member;
        }
      }
      EXPECT_EQ(info["description"], schema.value("description", ""));
      continue;
    }
    // A refused schema exits with status 2, and TableFiles must then be empty: the limit is
    // checked before any file is made.
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  }
}

TEST_F(TableInput, ASchemaMemberNamedTwiceIsRefused) {
  // Written by hand because a JSON object cannot hold a member twice; the second "fields" would
  // replace the first.
  std::ofstream(Path("schema.json")) << R"({"fields": [{"name": "Id", "type": "ftInteger"}],)"
                                     << R"( "fields": [{"name": "Other", "type": "ftInteger"}]})";
  const TProcessRun run = Run({"create", Table(), "--schema", Path("schema.json")});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("\"fields\" named twice"), std::string::npos) << run.Err;
  EXPECT_EQ(TableFiles(), std::vector<std::string>{});
}

// A good line, the bad one, another good line.
struct TBadLineCase {
  const char *Case;
  std::string Line;
  // In the cases below, a name given twice exits with 1 and input that cannot be read exits with
  // 2.
  int Status;
  std::string Expected;
};

std::vector<TBadLineCase> BadLines() {
  return {
      {"field named twice", R"({"Id": 2, "Name": "a", "Id": 3})", 1, "line 2: field \"Id\" named twice"},
      // Field names match without regard to case: the same field.
      {"field named twice in another case", R"({"Name": "a", "Id": 2, "name": "b"})", 1,
       "line 2: field \"name\" named twice"},
      // A 19-digit integer leaves the line to the library's parser; the name is refused there too.
      {"field named twice beside a long number", R"({"Id": 2, "Big": 1234567890123456789, "Big": 1})", 1,
       "line 2: field \"Big\" named twice"},
      {"member of a value named twice", R"({"Id": 2, "Code": {"base64": "AAAA", "base64": "AQID"}})", 1,
       "line 2: \"base64\" named twice"},
      {"number beyond a double", R"({"Id": 2, "Score": 1e400})", 2, "line 2: not valid JSON ("},
      {"not JSON", R"({"Id": 2,)", 2, "line 2: not valid JSON ("},
  };
}

// Big and Score are added to the schema, so the bad lines fail only on their duplicate or
// unreadable parts and not on unknown fields.
TEST_F(TableInput, ABadLineIsRefusedWithItsLineAndLoadsNothingInATransaction) {
  ordered_json schema = BaseSchema();
  schema["fields"].push_back({{"name", "Big"}, {"type", "ftLargeint"}});
  schema["fields"].push_back({{"name", "Score"}, {"type", "ftFloat"}});
  ASSERT_EQ(Create(schema).Status, 0);
  ASSERT_EQ(Run({"load", Table()}, R"({"Id": 1, "Name": "first"})" "\n").Status, 0);
  // Snapshot after one committed record; an equal dump after each bad load shows that the good
  // line before the bad one, Id 10, was not kept either.
  const std::string before = Dump();
  for (const TBadLineCase &c : BadLines()) {
    SCOPED_TRACE(c.Case);
    const std::string input = R"({"Id": 10, "Name": "good"})" "\n" + c.Line + "\n" + R"({"Id": 11, "Name": "after"})" "\n";
    const TProcessRun run = Run({"load", Table()}, input);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Dump(), before);
  }
}

// Without a transaction, the line before the bad one stays and loading stops at the bad line, so
// the third line is never written.
TEST_F(TableInput, ABadLineWithoutATransactionKeepsOnlyTheLinesBeforeIt) {
  ordered_json schema = BaseSchema();
  schema["fields"].push_back({{"name", "Big"}, {"type", "ftLargeint"}});
  schema["fields"].push_back({{"name", "Score"}, {"type", "ftFloat"}});
  for (const TBadLineCase &c : BadLines()) {
    SCOPED_TRACE(c.Case);
    RemoveTable();
    // Recreated per case so Id 10 from the previous case cannot make this case's "good" check
    // pass.
    ASSERT_EQ(Create(schema).Status, 0);
    const std::string input = R"({"Id": 10, "Name": "good"})" "\n" + c.Line + "\n" + R"({"Id": 11, "Name": "after"})" "\n";
    const TProcessRun run = Run({"load", Table(), "--no-transaction"}, input);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    const std::string dump = Dump();
    EXPECT_NE(dump.find("\"good\""), std::string::npos) << dump;
    // The trailing comma keeps this from matching "Id":20 and depends on the dump writing compact
    // JSON with no space after the colon.
    EXPECT_EQ(dump.find("\"Id\":2,"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\"after\""), std::string::npos) << dump;
    // verify must still pass, so the partial load left the data and index files consistent.
    EXPECT_EQ(Run({"verify", Table()}).Status, 0);
  }
}

TEST_F(TableInput, AnUpdateNamingAFieldTwiceOrUnreadableChangesNothing) {
  ASSERT_EQ(Create(BaseSchema()).Status, 0);
  ASSERT_EQ(Run({"load", Table()}, R"({"Id": 1, "Name": "first"})" "\n").Status, 0);
  const std::string before = Dump();
  const struct {
    const char *Input;
    int Status;
    const char *Expected;
  } cases[] = {{R"({"Name": "a", "Name": "b"})", 1, "standard input: field \"Name\" named twice"},
               {R"({"Id": 1e400})", 2, "standard input: not valid JSON ("}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Input);
    const TProcessRun run = Run({"update", Table(), "--recno", "1"}, c.Input);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Expected), std::string::npos) << run.Err;
    EXPECT_EQ(Dump(), before);
  }
}

} // namespace
} // namespace nexora
