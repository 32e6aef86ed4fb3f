/*
 * Runs nexora-table through the shell with non-ASCII schema texts and checks how they are stored
 * and shown. Run writes the input to a file, redirects the tool's stdout and stderr to files, and
 * reads them back with the exit status. Each test builds its schema from SchemaWithText or a
 * variant of it. The tests cover a round trip through every command, the raw bytes of the data
 * file, case-insensitive field lists, refusals that must leave no table files, verify's messages,
 * and names typed outside the code page.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/file_test_support.h"
#include "storage/record/data_file_header.h"
#include "storage/record/field_def.h"

// Names and other schema texts outside ASCII: nexora-table, run as a real process, keeps
// them in the table as Windows-1252 and shows them as UTF-8; texts the code page lacks are
// refused before any table file is made.
namespace nexora {
namespace {

using nlohmann::json;
using testing::TTempDir;

// Status stays -1 when the tool did not exit normally, for example when it was killed by a signal.
struct TProcessRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

class TableNames : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return dir_.File(name); }
  std::string Read(const std::string &name) const {
    std::ifstream file(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Runs nexora-table with the arguments (none holds a single quote) and the text as its
  // standard input.
  TProcessRun Run(const std::vector<std::string> &arguments, const std::string &input = {}) const {
    Write("in.txt", input);
    std::string command = std::string("'") + NEXORA_TABLE_TOOL + "'";
    for (const std::string &argument : arguments) {
      command += " '" + argument + "'";
    }
    // The redirections truncate out.txt and err.txt on every run, so Read returns only this run's
    // output.
    command += " < '" + Path("in.txt") + "' > '" + Path("out.txt") + "' 2> '" + Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS take the exit code out of it,
    // and any other end gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read("out.txt"), Read("err.txt")};
  }
  TProcessRun Create(const json &schema) {
    Write("schema.json", schema.dump());
    return Run({"create", Path("t"), "--schema", Path("schema.json")});
  }
  // Removes only the files that TableFiles reports as present.
  void RemoveTable() const {
    for (const std::string &extension : TableFiles()) {
      std::filesystem::remove(Path("t" + extension));
    }
  }
  // The table files of table "t" that exist.
  std::vector<std::string> TableFiles() const {
    std::vector<std::string> present;
    for (const char *extension : {".dat", ".idx", ".blb"}) {
      if (std::filesystem::exists(Path(std::string("t") + extension))) {
        present.push_back(extension);
      }
    }
    return present;
  }

  TTempDir dir_;
};

// A schema with the text in every place that keeps one: a string field's name, description,
// min, max and default, a secondary index's name, key and descending fields, the text
// index's fields and the table's description.
json SchemaWithText(const std::string &text) {
  return {{"fields",
           {{{"name", "Id"}, {"type", "ftInteger"}},
            {{"name", text},
             {"type", "ftString"},
             {"size", 20},
             {"description", text},
             {"min", text},
             {"max", text},
             {"default", text}}}},
          {"indexes",
           {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}},
            {{"name", text}, {"fields", "Id;" + text}, {"descFields", text}}}},
          {"textIndexFields", text},
          {"description", text}};
}

TEST_F(TableNames, TextsInTheCodePageRoundTripThroughEveryCommand) {
  // "Size" is the ASCII baseline; the others use letters and the euro sign, which Windows-1252
  // holds.
  for (const std::string text : {"Size", "Größe", "Zoë", "café", "€ Preis"}) {
    SCOPED_TRACE(text);
    RemoveTable();
    const TProcessRun create = Create(SchemaWithText(text));
    ASSERT_EQ(create.Status, 0) << create.Err;

    const TProcessRun info = Run({"info", Path("t")});
    ASSERT_EQ(info.Status, 0) << info.Err;
    const json header = json::parse(info.Out);
    EXPECT_EQ(header["description"], text);
    const json &field = header["fields"][1];
    for (const char *member : {"name", "description", "min", "max", "default"}) {
      EXPECT_EQ(field[member], text) << member;
    }
    const json &index = header["indexes"][1];
    EXPECT_EQ(index["name"], text);
    EXPECT_EQ(index["fields"], "Id;" + text);
    EXPECT_EQ(index["descFields"], text);
    // The text index is expected to be the last entry of info's "indexes", after the two declared
    // indexes.
    EXPECT_EQ(header["indexes"].back()["fields"], text);

    // A record named in UTF-8 on the way in comes out under the same name.
    const TProcessRun load = Run({"load", Path("t")}, json{{"Id", 1}, {text, text}}.dump() + "\n");
    ASSERT_EQ(load.Status, 0) << load.Err;
    // nlohmann::json compares objects by key regardless of member order, so RecordID may come
    // first or last in the output.
    const json record = {{"RecordID", 1}, {"Id", 1}, {text, text}};
    const TProcessRun dump = Run({"dump", Path("t"), "--index", text});
    ASSERT_EQ(dump.Status, 0) << dump.Err;
    EXPECT_EQ(json::parse(dump.Out), record);
    // The field is named in the locate argument as text=value, with the same text on both sides
    // and the index looked up by name.
    const TProcessRun locate = Run({"locate", Path("t"), "--field", text + "=" + text, "--index", text});
    ASSERT_EQ(locate.Status, 0) << locate.Err;
    EXPECT_EQ(json::parse(locate.Out), record);
    const TProcessRun verify = Run({"verify", Path("t")});
    EXPECT_EQ(verify.Status, 0) << verify.Out;
  }
}

TEST_F(TableNames, TheDataFileHoldsTheWindows1252Bytes) {
  ASSERT_EQ(Create(SchemaWithText("Größe")).Status, 0);
  const testing::TBytes bytes = testing::ReadBytes(Path("t.dat"));
  // Five characters take five bytes here, where the UTF-8 spelling takes seven; the search at the
  // end checks that no UTF-8 copy exists.
  const testing::TBytes expected = {5, 0x47, 0x72, 0xF6, 0xDF, 0x65};
  // The second field's name and the table's description, each length-prefixed.
  const std::size_t name = DataHeader::Size + TFieldDef::Size + TFieldDef::NameOffset;
  ASSERT_GE(bytes.size(), name + expected.size());
  EXPECT_EQ(testing::TBytes(bytes.begin() + name, bytes.begin() + name + expected.size()), expected);
  EXPECT_EQ(testing::TBytes(bytes.begin() + DataHeader::Description,
                            bytes.begin() + DataHeader::Description + expected.size()),
            expected);
  // The UTF-8 form is nowhere in the file.
  const std::string utf8 = "Größe";
  // std::search returns end() when the UTF-8 bytes do not appear anywhere in the file.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), utf8.begin(), utf8.end()), bytes.end());
}

TEST_F(TableNames, IndexListsMatchFieldNamesWithoutRegardToCase) {
  json schema = SchemaWithText("Größe");
  // Windows-1252 upper-casing takes ö to Ö; ß has no capital.
  schema["indexes"][1]["fields"] = "GRÖßE";
  schema["indexes"][1]["descFields"] = "gröSSE;größE";
  schema["textIndexFields"] = "GRÖßE";
  ASSERT_EQ(Create(schema).Status, 0) << Read("err.txt");
  const json info = json::parse(Run({"info", Path("t")}).Out);
  // info shows each listed field in its own stored spelling, not the spelling that was typed in
  // the list.
  EXPECT_EQ(info["indexes"][1]["fields"], "Größe");
  EXPECT_EQ(info["indexes"][1]["descFields"], "Größe");
  EXPECT_EQ(info["indexes"].back()["fields"], "Größe");
}

TEST_F(TableNames, TextsTheCodePageLacksAreRefusedAndNoTableIsLeft) {
  const struct {
    const char *Place;
    const char *Text;
    const char *Error;
  } cases[] = {
      {"field name", "名前", "field 2 name \"名前\""},
      {"field name", "Ω", "field 2 name \"Ω\""},
      {"field description", "Ω-Wert", "field 2 description \"Ω-Wert\""},
      {"field default", "名前", "field 2 default \"名前\""},
      {"field min", "Ω", "field 2 min \"Ω\""},
      {"field max", "Ω", "field 2 max \"Ω\""},
      {"index name", "名前", "index 2 name \"名前\""},
      {"index name", "Ω", "index 2 name \"Ω\""},
      {"index fields", "Ω", "index 2 fields \"Ω\""},
      {"index descFields", "Ω", "index 2 descFields \"Ω\""},
      {"text index", "名前", "textIndexFields \"名前\""},
      {"table description", "名前", "table description \"名前\""},
      {"table description", "Ω", "table description \"Ω\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Place) + " " + c.Text);
    json schema = SchemaWithText("Größe");
    const std::string place = c.Place;
    // Place picks the object to change: "field ..." is the second field, "index ..." is the second
    // index, and anything else is the schema itself.
    json &target = place.starts_with("field ")   ? schema["fields"][1]
                   : place.starts_with("index ") ? schema["indexes"][1]
                                                 : schema;
    // Otherwise the member is the word after the first space, so "index descFields" gives
    // "descFields".
    const std::string member = place == "text index"          ? "textIndexFields"
                               : place == "table description" ? "description"
                                                              : place.substr(place.find(' ') + 1);
    target[member] = c.Text;
    const TProcessRun run = Create(schema);
    EXPECT_EQ(run.Status, 2);
    // The whole of stderr is compared, so the message, its quoted UTF-8 text and the help hint
    // must match exactly.
    EXPECT_EQ(run.Err, std::string("nexora-table: ") + c.Error +
                           " cannot be stored in the table's character set (Windows-1252)\n"
                           "Try 'nexora-table --help'.\n");
    EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  }
}

TEST_F(TableNames, VerifyNamesADamagedIndexInUtf8) {
  ASSERT_EQ(Create({{"fields", {{{"name", "Größe"}, {"type", "ftString"}, {"size", 10}}}},
                    {"indexes", {{{"name", "Größe"}, {"fields", "Größe"}}}}})
                .Status,
            0);
  ASSERT_EQ(Run({"load", Path("t")}, R"({"Größe": "marker"})"
                                     "\n")
                .Status,
            0);
  // The record's value changes behind the index's back.
  testing::TBytes bytes = testing::ReadBytes(Path("t.dat"));
  const std::string marker = "marker";
  const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bytes.end());
  // Offset 5 is the last 'r' of "marker"; changing it keeps the record the same length while its
  // key no longer matches the stored index key.
  at[5] = 's';
  testing::WriteBytes(Path("t.dat"), bytes);
  const TProcessRun verify = Run({"verify", Path("t")});
  EXPECT_EQ(verify.Status, 1);
  // The report goes to stdout and names the index in UTF-8, although the file keeps its name in
  // Windows-1252.
  EXPECT_NE(verify.Out.find("Key of index Größe does not match"), std::string::npos) << verify.Out;
}

TEST_F(TableNames, NamesTypedOutsideTheCodePageFindNothing) {
  ASSERT_EQ(Create(SchemaWithText("Größe")).Status, 0);
  const struct {
    std::vector<std::string> Arguments;
    std::string Input;
    int Status;
    std::string Error;
  } cases[] = {
      {{"locate", Path("t"), "--field", "Ω=1"}, "", 2, "unknown field \"Ω\""},
      {{"load", Path("t")}, R"({"Id": 1, "Ω": "x"})", 1, "unknown field \"Ω\""},
      {{"dump", Path("t"), "--index", "Ω"}, "", 1, "Ω"},
      {{"dump", Path("t"), "--index", "Größer"}, "", 1, "Invalid secondary index name 'Größer'"},
      {{"export", Path("t"), "--index", "Größer"}, "", 1, "Invalid secondary index name 'Größer'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Arguments[0]);
    const TProcessRun run = Run(c.Arguments, c.Input);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Error), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

} // namespace
} // namespace nexora
