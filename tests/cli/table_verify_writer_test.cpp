// nexora-table verify run as a process again and again while another process commits
// records one at a time into the same table: every run sees one state of the table.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tool_process_support.h"
#include "storage/file_test_support.h"

namespace nexora {
namespace {

using nlohmann::ordered_json;
using testing::ReadWholeFile;
using testing::RunProcess;
using testing::TProcessRun;
using testing::TTempDir;
using testing::TToolProcess;

constexpr int LoadedRecords = 1200;

TEST(VerifyUnderWriter, EveryRunSeesOneStateWhileAnotherProcessCommits) {
  TTempDir dir;
  const std::string table = dir.File("t");
  const std::string none = dir.File("none.txt");
  std::ofstream(none).close();
  // Records in a primary, a secondary and the text index, a memo in BLOB chains on every
  // third: each commit changes all three files.
  const ordered_json schema = {
      {"fields",
       {{{"name", "Id"}, {"type", "ftInteger"}},
        {{"name", "Name"}, {"type", "ftString"}, {"size", 24}},
        {{"name", "Memo"}, {"type", "ftMemo"}}}},
      {"indexes", {{{"name", "ById"}, {"primary", true}, {"fields", "Id"}}, {{"name", "ByName"}, {"fields", "Name"}}}},
      {"textIndexFields", "Name"},
      {"blobBlockSize", 128},
      {"indexPageSize", 1024}};
  std::ofstream(dir.File("schema.json")) << schema.dump();
  const TProcessRun create =
      RunProcess(NEXORA_TABLE_TOOL, {"create", table, "--schema", dir.File("schema.json")}, none, dir.File("create"));
  ASSERT_EQ(create.Status, 0) << create.Err;
  {
    std::ofstream records(dir.File("records.jsonl"));
    for (int id = 1; id <= LoadedRecords; ++id) {
      // Keys out of order, so that index pages split all over the trees.
      const int key = id * 7919 % 100003;
      const std::string memo = id % 3 == 0 ? std::string(200 + id % 300, static_cast<char>('a' + id % 26)) : "";
      records << ordered_json{{"Id", key}, {"Name", "name " + std::to_string(key)}, {"Memo", memo}}.dump() << "\n";
    }
  }

  int runs = 0;
  std::vector<std::string> damage;
  TToolProcess loader(NEXORA_TABLE_TOOL, {"load", table, "--no-transaction"}, dir.File("records.jsonl"),
                      dir.File("load.out"), dir.File("load.err"));
  while (loader.Running()) {
    const TProcessRun verify = RunProcess(NEXORA_TABLE_TOOL, {"verify", table}, none, dir.File("verify"));
    ++runs;
    if (verify.Status != 0 || !verify.Out.empty() || !verify.Err.empty()) {
      damage.push_back("run " + std::to_string(runs) + ", status " + std::to_string(verify.Status) + ": " +
                       verify.Out + verify.Err);
    }
  }
  ASSERT_EQ(loader.Wait(), 0) << ReadWholeFile(dir.File("load.err"));
  EXPECT_EQ(ReadWholeFile(dir.File("load.out")), std::to_string(LoadedRecords) + "\n");
  std::cout << "verify runs while the loader ran: " << runs << ", reporting damage: " << damage.size() << "\n";
  ::testing::Test::RecordProperty("verify_runs", runs);
  EXPECT_TRUE(damage.empty()) << damage.size() << " of " << runs << " runs reported damage; the first:\n"
                              << damage.front();

  const TProcessRun last = RunProcess(NEXORA_TABLE_TOOL, {"verify", table}, none, dir.File("verify"));
  EXPECT_EQ(last.Status, 0) << last.Out << last.Err;
  EXPECT_EQ(last.Out, "");
  const TProcessRun info = RunProcess(NEXORA_TABLE_TOOL, {"info", table}, none, dir.File("info"));
  ASSERT_EQ(info.Status, 0) << info.Err;
  EXPECT_EQ(ordered_json::parse(info.Out)["recordCount"], LoadedRecords);
}

} // namespace
} // namespace nexora
