/*
 * Drives nexora-table through std::system with shell redirection, so each test builds its command
 * line from single-quoted temp-directory paths and reads every result back from a file. Run sends
 * standard error to err.txt and overwrites it on each call, so a failure message must be read
 * before the next Run. Create writes a schema and creates a table from it, and Dump writes the
 * dump to TABLE.jsonl and parses each line. The tests load a source table, export it to a stream
 * file, import that into a second table and compare the parsed dumps, with LowerNames folding
 * member names so that fields differing only in case compare.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tool_run_support.h"
#include "storage/file_test_support.h"

// nexora-table export and import, run as real processes with their standard streams
// redirected to and from files.
namespace nexora {
namespace {

using nlohmann::json;
using testing::TTempDir;

class TableStreamTool : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return dir_.File(name); }
  // Runs nexora-table with the arguments through the shell; the exit status.
  int Run(const std::string &arguments) const {
    // The tool path and err.txt are single-quoted so the shell takes each as one word; callers
    // quote their own paths the same way, as Quoted does.
    const std::string command =
        std::string("'") + NEXORA_TABLE_TOOL + "' " + arguments + " 2> '" + Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code; a child that did not exit normally,
    // such as one ended by a signal, gives -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string &name) const {
    std::ifstream file(Path(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string rather than failing.
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  void Create(const std::string &table, const json &schema) {
    Write(table + ".json", schema.dump());
    // A fatal assertion here returns only from Create, not from the calling test, which then goes
    // on with a table that may not exist.
    ASSERT_EQ(Run("create '" + Path(table) + "' --schema '" + Path(table + ".json") + "'"), 0) << Read("err.txt");
  }
  // The table's records as dump prints them, each parsed (member order does not count).
  std::vector<json> Dump(const std::string &table) {
    // EXPECT rather than ASSERT because the function returns a value; json::parse throws on a
    // malformed line, which also fails the test.
    EXPECT_EQ(Run("dump '" + Path(table) + "' > '" + Path(table + ".jsonl") + "'"), 0) << Read("err.txt");
    std::vector<json> records;
    std::istringstream lines(Read(table + ".jsonl"));
    for (std::string line; std::getline(lines, line);) {
      records.push_back(json::parse(line));
    }
    return records;
  }
  std::string Quoted(const std::string &name) const { return "'" + Path(name) + "'"; }

  TTempDir dir_;
};

// With 64-byte blob blocks, a Notes value of up to 699 bytes spans many blocks.
json SourceSchema() {
  return json::parse(R"({"fields": [
      {"name": "Id", "type": "ftInteger"},
      {"name": "Name", "type": "ftString", "size": 20},
      {"name": "Day", "type": "ftDate"},
      {"name": "Amount", "type": "ftFloat"},
      {"name": "Done", "type": "ftBoolean"},
      {"name": "Notes", "type": "ftMemo"},
      {"name": "Data", "type": "ftBlob", "compression": 6}],
    "indexes": [{"name": "ById", "primary": true, "fields": "Id", "unique": true}],
    "blobBlockSize": 64})");
}

// The same field names in another order, with other widths and kinds where a value
// converts without loss.
json TargetSchema() {
  return json::parse(R"({"fields": [
      {"name": "data", "type": "ftBlob"},
      {"name": "AMOUNT", "type": "ftFloat"},
      {"name": "Done", "type": "ftBoolean"},
      {"name": "Name", "type": "ftString", "size": 60},
      {"name": "Id", "type": "ftLargeint"},
      {"name": "Notes", "type": "ftMemo"},
      {"name": "Day", "type": "ftDate"}],
    "blobBlockSize": 512})");
}

std::string SourceRecords(int count) {
  std::string lines;
  // Every third record (i = 3, 6, ...) carries only Id and Name, so the other fields stay null.
  // The day is i % 28 + 1, zero-padded: i = 8 gives "2024-05-09", i = 10 gives "2024-05-11". Notes
  // has i * 37 % 700 characters, e.g. 40 for i = 20. Even i get a base64 payload, odd i an empty
  // one.
  for (int i = 1; i <= count; ++i) {
    json record = {{"Id", i}, {"Name", "name " + std::to_string(i)}};
    if (i % 3 != 0) {
      record["Day"] = "2024-05-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1);
      record["Amount"] = i * 1.5;
      record["Done"] = i % 2 == 0;
      record["Notes"] = std::string(static_cast<std::size_t>(i * 37 % 700), 'n');
      record["Data"] = {{"base64", i % 2 == 0 ? "AAECAwQFBgcICQ==" : ""}};
    }
    lines += record.dump() + "\n";
  }
  return lines;
}

// Dumped records with their members' names in lower case, so that tables whose field
// names differ only in case compare.
std::vector<json> LowerNames(const std::vector<json> &records) {
  std::vector<json> lowered;
  for (const json &record : records) {
    json copy = json::object();
    for (const auto &[name, value] : record.items()) {
      std::string lower = name;
      for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      // If two members differ only in case, the later one overwrites the earlier in the copy.
      copy[lower] = value;
    }
    lowered.push_back(copy);
  }
  return lowered;
}

TEST_F(TableStreamTool, AnExportedStreamImportsIntoATableOfTheSameFieldNamesAndDumpsEqual) {
  Create("source", SourceSchema());
  Write("records.jsonl", SourceRecords(60));
  // load prints its record count, which is thrown away here.
  ASSERT_EQ(Run("load " + Quoted("source") + " < " + Quoted("records.jsonl") + " > /dev/null"), 0) << Read("err.txt");
  Create("target", TargetSchema());
  ASSERT_EQ(Run("export " + Quoted("source") + " > " + Quoted("source.nxs")), 0) << Read("err.txt");
  ASSERT_EQ(Run("import " + Quoted("target") + " < " + Quoted("source.nxs") + " > " + Quoted("count.txt")), 0)
      << Read("err.txt");
  // import prints the number of records it loaded.
  EXPECT_EQ(Read("count.txt"), "60\n");
  const std::vector<json> source = Dump("source");
  ASSERT_EQ(source.size(), 60U);
  EXPECT_EQ(LowerNames(Dump("target")), LowerNames(source));
  // The stream starts with the default signature's digest and the version 42700.
  const std::string stream = Read("source.nxs");
  // Makes sure bytes 16 and 17 exist before they are read.
  ASSERT_GT(stream.size(), 24U);
  // Bytes 16 and 17 are read as a little-endian 16-bit number: low byte plus 256 times high byte.
  EXPECT_EQ(static_cast<unsigned char>(stream[16]) + 256 * static_cast<unsigned char>(stream[17]), 42700);
}

TEST_F(TableStreamTool, ImportLoadsInOneTransactionSoADamagedStreamLoadsNothing) {
  Create("source", SourceSchema());
  Write("records.jsonl", SourceRecords(10));
  ASSERT_EQ(Run("load " + Quoted("source") + " < " + Quoted("records.jsonl") + " > /dev/null"), 0);
  ASSERT_EQ(Run("export " + Quoted("source") + " > " + Quoted("source.nxs")), 0);
  const std::string stream = Read("source.nxs");
  // Cutting the last three bytes damages the final record of the stream.
  Write("cut.nxs", stream.substr(0, stream.size() - 3));
  Create("target", TargetSchema());
  EXPECT_EQ(Run("import " + Quoted("target") + " < " + Quoted("cut.nxs")), 1);
  EXPECT_NE(Read("err.txt").find("An error occurred during the loading of a stream into the table 'target' - "),
            std::string::npos)
      << Read("err.txt");
  EXPECT_TRUE(Dump("target").empty());
  // Without the transaction the records before the damage stay.
  EXPECT_EQ(Run("import " + Quoted("target") + " --no-transaction < " + Quoted("cut.nxs")), 1);
  // Nothing was kept by the first import, so the 9 are the records ahead of the cut tenth one.
  EXPECT_EQ(Dump("target").size(), 9U);
}

TEST_F(TableStreamTool, AStreamNamingAFieldTheTableLacksIsRefusedAndTheHelpNamesBothCommands) {
  Create("source", SourceSchema());
  Write("records.jsonl", SourceRecords(3));
  ASSERT_EQ(Run("load " + Quoted("source") + " < " + Quoted("records.jsonl") + " > /dev/null"), 0);
  ASSERT_EQ(Run("export " + Quoted("source") + " --natural > " + Quoted("source.nxs")), 0);
  Create("narrow", json::parse(R"({"fields": [{"name": "Id", "type": "ftInteger"}]})"));
  EXPECT_EQ(Run("import " + Quoted("narrow") + " < " + Quoted("source.nxs")), 1);
  // The refusal is recognized by the engine error number in the message.
  EXPECT_NE(Read("err.txt").find("9985"), std::string::npos) << Read("err.txt");
  EXPECT_TRUE(Dump("narrow").empty());
  // An empty stream imports nothing.
  Write("empty.nxs", "");
  EXPECT_EQ(Run("import " + Quoted("narrow") + " < " + Quoted("empty.nxs") + " > " + Quoted("count.txt")), 0);
  EXPECT_EQ(Read("count.txt"), "0\n");

  // testing::Tool runs the tool with captured output instead of through the shell.
  const testing::TRun help = testing::Tool({"--help"});
  EXPECT_NE(help.Out.find("nexora-table export TABLE"), std::string::npos);
  EXPECT_NE(help.Out.find("nexora-table import TABLE"), std::string::npos);
}

} // namespace
} // namespace nexora
