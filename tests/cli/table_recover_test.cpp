// nexora-table recover, run as a process, on journals a writer might leave and on things
// that only look like one: what it says, its exit status and what stays on disk. Journals
// left by writers killed for real are played back in tests/crash/journal_damage_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/file_test_support.h"
#include "tool_process_support.h"

namespace nexora {
namespace {

using testing::RunProcess;
using testing::TBytes;
using testing::TProcessRun;

class TableRecover : public ::testing::Test {
protected:
  void SetUp() override {
    std::ofstream(Path("empty.txt"));
    ASSERT_EQ(Run({"create", Table(), "--schema", NEXORA_EXAMPLES_DIR "/orders.schema.json"}).Status, 0);
    std::ifstream records(NEXORA_EXAMPLES_DIR "/orders.jsonl");
    std::ofstream(Path("records.txt")) << records.rdbuf();
    ASSERT_EQ(RunProcess(NEXORA_TABLE_TOOL, {"load", Table()}, Path("records.txt"), Path("load")).Status, 0);
    dump_ = Run({"dump", Table()}).Out;
  }

  std::string Path(const std::string &name) const { return dir_.File(name); }
  std::string Table() const { return Path("orders"); }
  std::string Journal() const { return Table() + ".jnl"; }
  std::string Unsealed() const { return Table() + ".jnl-new"; }
  TProcessRun Run(const std::vector<std::string> &arguments) const {
    return RunProcess(NEXORA_TABLE_TOOL, arguments, Path("empty.txt"), Path("run"));
  }

  testing::TTempDir dir_;
  std::string dump_;
};

TEST_F(TableRecover, ATableWithoutAJournalIsLeftAsItIs) {
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"recover", Table()}, {"recover", Table(), "--discard-journal"}}) {
    const TProcessRun run = Run(arguments);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "no journal: the table is in its ordinary state\n");
  }
  EXPECT_EQ(Run({"dump", Table()}).Out, dump_);
}

// Damaged journals of every kind are refused by recover as by every opener, kept byte for
// byte, and deleted only by --discard-journal, which warns; the table then opens.
TEST_F(TableRecover, ADamagedJournalIsKeptUntilDiscarded) {
  const struct {
    const char *Name;
    TBytes Bytes;
  } journals[] = {
      {"empty", {}},
      {"short", TBytes(40, 0x11)},
      {"zeroes", TBytes(300, 0)},
      {"text", TBytes{'N', 'X', 'J', 'O', 'U', 'R', 'N', 'L', 2, 0, 0, 0}},
  };
  for (const auto &journal : journals) {
    SCOPED_TRACE(journal.Name);
    testing::WriteBytes(Journal(), journal.Bytes);
    for (const char *command : {"recover", "dump", "info", "verify"}) {
      const TProcessRun refused = Run({command, Table()});
      EXPECT_EQ(refused.Status, 1) << command;
      EXPECT_NE(refused.Err.find("NEXORA Engine Error # 8966"), std::string::npos) << command << ": " << refused.Err;
      EXPECT_NE(refused.Err.find(Journal()), std::string::npos) << command << ": " << refused.Err;
      EXPECT_EQ(testing::ReadBytes(Journal()), journal.Bytes) << command;
    }
    const TProcessRun discarded = Run({"recover", Table(), "--discard-journal"});
    EXPECT_EQ(discarded.Status, 0) << discarded.Err;
    EXPECT_EQ(discarded.Out.rfind("damaged journal " + Journal() + " (", 0), 0U) << discarded.Out;
    EXPECT_NE(discarded.Out.find("half-applied change; run nexora-table verify"), std::string::npos) << discarded.Out;
    EXPECT_FALSE(std::filesystem::exists(Journal()));
    EXPECT_EQ(Run({"dump", Table()}).Out, dump_);
  }
}

// A journal only under its unsealed name never protected a write: dropped by recover
// and by any opener, the table unchanged.
TEST_F(TableRecover, AnUnsealedJournalIsDropped) {
  testing::WriteBytes(Unsealed(), TBytes(500, 0x42));
  const TProcessRun run = Run({"recover", Table()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "unsealed journal " + Unsealed() + " dropped: its writer died before changing the table\n");
  EXPECT_FALSE(std::filesystem::exists(Unsealed()));

  testing::WriteBytes(Unsealed(), TBytes(500, 0x42));
  const TProcessRun dump = Run({"dump", Table()});
  EXPECT_EQ(dump.Status, 0) << dump.Err;
  EXPECT_EQ(dump.Out, dump_);
  EXPECT_FALSE(std::filesystem::exists(Unsealed()));
}

// Something other than a file in the journal's place is not removed, not even when asked.
TEST_F(TableRecover, ADirectoryInTheJournalsPlaceStays) {
  std::filesystem::create_directory(Journal());
  const TProcessRun refused = Run({"dump", Table()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("not a regular file"), std::string::npos) << refused.Err;
  const TProcessRun discard = Run({"recover", Table(), "--discard-journal"});
  EXPECT_EQ(discard.Status, 1);
  EXPECT_NE(discard.Err.find("11013"), std::string::npos) << discard.Err;
  EXPECT_TRUE(std::filesystem::is_directory(Journal()));
}

TEST_F(TableRecover, TheCommandIsListedAndNeedsATable) {
  const TProcessRun help = Run({"--help"});
  EXPECT_NE(help.Out.find("nexora-table recover TABLE [--discard-journal]"), std::string::npos) << help.Out;
  const TProcessRun own = Run({"recover", "--help"});
  EXPECT_EQ(own.Status, 0);
  EXPECT_NE(own.Out.find("--discard-journal: deletes the journal"), std::string::npos) << own.Out;
  const TProcessRun bare = Run({"recover"});
  EXPECT_EQ(bare.Status, 2);
  EXPECT_NE(bare.Err.find("recover needs a TABLE"), std::string::npos) << bare.Err;
}

} // namespace
} // namespace nexora
