// A machine that stops during a commit made with forced flushing (a load in one
// transaction, an update, a delete, the rewrite that empties a table), or during the
// playback of the journal it leaves, leaves the table exactly as before or as after the
// change, whatever part of the unsynced writes the disk kept; a commit that reported
// success survives. A failed read, write, sync, rename or deletion fails the command with
// the engine's error and leaves the table as before or as after.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_run_support.h"
#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "platform/os/posix_io.h"
#include "platform/os/power_loss.h"
#include "crash/crash_table.h"
#include "storage/file_test_support.h"
#include "tables/data_directory.h"
#include "tables/data_session.h"
#include "tables/data_table.h"

namespace nexora {
namespace {

using testing::TRun;
using testing::TTempDir;
using testing::Tool;

const std::string Schema = testing::CrashSchema(512);

constexpr int BaseRecords = 60;
// Deleted from the base table, so that a commit reuses records and BLOB blocks.
const std::vector<std::string> DeletedRecNos = {"7", "20", "21", "50"};

// Every file of a directory at one moment, put back before each run.
class TDirectoryImage {
public:
  explicit TDirectoryImage(const std::string &directory) : directory_(directory) {
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
      files_[entry.path().filename().string()] = testing::ReadBytes(entry.path().string());
    }
  }
  void Restore() const {
    for (const auto &entry : std::filesystem::directory_iterator(directory_)) {
      if (!files_.contains(entry.path().filename().string())) {
        std::filesystem::remove(entry.path());
      }
    }
    for (const auto &[name, bytes] : files_) {
      testing::WriteBytes((std::filesystem::path(directory_) / name).string(), bytes);
    }
  }

private:
  std::string directory_;
  std::map<std::string, testing::TBytes> files_;
};

// One commit a child makes on table "t", with forced flushing: a command of the table
// tool, or Run.
struct TCommit {
  const char *Name;
  std::vector<std::string> Arguments; // after the command: the table is inserted first
  std::string Input;
  TRun (*Run)(const std::string &directory) = nullptr;
};

void PrintTo(const TCommit &commit, std::ostream *out) { *out << commit.Name; }

// The rewrite of every file of a table: emptying it, through the table object, in an
// engine of its own with forced flushing. The engine's error as the tool reports one.
TRun EmptyTable(const std::string &directory) {
  try {
    TDataEngine engine;
    engine.Start(engine.Settings().LockFileName);
    TDataSession &session = CreateSession(engine);
    session.SetForceBufferFlush(true);
    TDataDirectory &tables = OpenDirectory(session, "", directory);
    TDataTable &table = tables.OpenTable("t", {.Exclusive = true});
    try {
      table.EmptyTable();
    } catch (...) {
      tables.CloseTable(table);
      throw;
    }
    tables.CloseTable(table);
    return {};
  } catch (const ENEXORAEngineError &error) {
    return {1, "", error.what()};
  }
}

// What a simulated power loss is given for the unsynced operations.
struct TFateCase {
  const char *Name;
  TPowerLossFate Fate;
  std::uint32_t Seed;
};

const std::vector<TFateCase> Fates = {{"drop", TPowerLossFate::DropUnsynced, 0},
                                      {"keep", TPowerLossFate::KeepUnsynced, 0},
                                      {"torn 1", TPowerLossFate::Torn, 1},
                                      {"torn 2", TPowerLossFate::Torn, 2},
                                      {"torn 3", TPowerLossFate::Torn, 3},
                                      {"torn 4", TPowerLossFate::Torn, 4}};

// What the next opener found: the table before or after the change, a refusal with the
// engine's error, or anything else.
enum TOutcome { Old, New, Refused, Neither };

const char *OutcomeName(TOutcome outcome) {
  const char *names[] = {"the records before", "the records after", "a refusal", "neither the records before nor after"};
  return names[outcome];
}

// The first lines where a dump differs from the records before and after, for a message.
std::string Difference(const std::string &dump, const std::string &before, const std::string &after) {
  const auto lines = [](const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      result.push_back(line.substr(0, 160));
    }
    return result;
  };
  const std::vector<std::string> found = lines(dump);
  std::string text;
  for (const auto &[name, expected] : {std::pair{"before", lines(before)}, std::pair{"after", lines(after)}}) {
    std::size_t line = 0;
    while (line < found.size() && line < expected.size() && found[line] == expected[line]) {
      ++line;
    }
    text += "\n  line " + std::to_string(line + 1) + " found: " + (line < found.size() ? found[line] : "(end)") +
            "\n  " + name + ": " + (line < expected.size() ? expected[line] : "(end)");
  }
  return text;
}

// The bytes of the table's files.
std::vector<testing::TBytes> TableFiles(const TTempDir &dir) {
  std::vector<testing::TBytes> files;
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    files.push_back(testing::ReadBytes(dir.File(std::string("t") + extension)));
  }
  return files;
}

// A command's run under one power loss: its exit status when it ran to its end first.
struct TPowerLossRun {
  std::optional<int> Status;
  bool Killed = false;
};

class PowerLoss : public ::testing::TestWithParam<TCommit> {
protected:
  void SetUp() override {
    const std::string schema = dir_.File("schema.json");
    std::ofstream(schema) << Schema;
    ASSERT_EQ(Tool({"create", Table(), "--schema", schema}).Status, 0);
    const TRun load = Tool({"load", Table()}, testing::CrashRecords(1, BaseRecords));
    ASSERT_EQ(load.Status, 0) << load.Err;
    for (const std::string &recNo : DeletedRecNos) {
      const TRun deleted = Tool({"delete", Table(), "--recno", recNo});
      ASSERT_EQ(deleted.Status, 0) << deleted.Err;
    }
    old_ = Dump();
    oldFiles_ = TableFiles(dir_);
    ASSERT_EQ(Tool({"verify", Table()}).Status, 0);
    base_.emplace(dir_.File(""));
    StartPowerLossSimulation({.Directory = dir_.File("")});
    const TRun run = RunCommit();
    syncs_ = PowerLossSyncCount();
    StopPowerLossSimulation();
    ASSERT_EQ(run.Status, 0) << run.Err;
    new_ = Dump();
    newFiles_ = TableFiles(dir_);
    ASSERT_EQ(Tool({"verify", Table()}).Status, 0);
    ASSERT_NE(old_, new_);
    ASSERT_GT(syncs_, 0);
  }
  void TearDown() override {
    ClearOSFaults();
    StopPowerLossSimulation();
  }

  std::string Table() const { return dir_.File("t"); }
  std::string Journal() const { return dir_.File("t.jnl"); }
  TRun RunCommit() const {
    if (GetParam().Run != nullptr) {
      return GetParam().Run(dir_.File(""));
    }
    std::vector<std::string> arguments = GetParam().Arguments;
    arguments.insert(arguments.begin() + 1, Table());
    return Tool(arguments, GetParam().Input);
  }
  std::string Dump() const {
    const TRun run = Tool({"dump", Table()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out;
  }

  // Forks a child that runs command (the commit when empty) with the machine stopping at
  // its sync `atSync`, or right after the command when it makes fewer syncs.
  TPowerLossRun RunWithPowerLoss(int atSync, const TFateCase &fate, const std::vector<std::string> &command = {}) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe[0]);
      StartPowerLossSimulation({dir_.File(""), atSync, fate.Fate, fate.Seed});
      const unsigned char status = static_cast<unsigned char>(command.empty() ? RunCommit().Status : Tool(command).Status);
      if (::write(pipe[1], &status, 1) != 1) {
        ::_exit(126);
      }
      PowerLossNow();
    }
    ::close(pipe[1]);
    TPowerLossRun run;
    unsigned char status = 0;
    if (::read(pipe[0], &status, 1) == 1) {
      run.Status = status;
    }
    ::close(pipe[0]);
    int wait = 0;
    ::waitpid(child, &wait, 0);
    run.Killed = WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL;
    return run;
  }

  // Leaves the fullest journal of the commit: the machine stopped, with nothing unsynced
  // kept, at the last sync after which a journal is there. That sync, or 0 when none.
  int StopAtFullestJournal() {
    for (int n = syncs_; n > 0; --n) {
      base_->Restore();
      RunWithPowerLoss(n, Fates.front());
      if (std::filesystem::exists(Journal())) {
        return n;
      }
    }
    return 0;
  }

  // The next open settles what was left: no journal stays, and the table is one of the
  // expected ones, verified clean. Files equal to those of the table before or after
  // dump and verify as those did; others are dumped and verified.
  TOutcome Check(const std::string &point, const std::vector<TOutcome> &allowed) const {
    const TRun open = Tool({"info", Table()});
    TOutcome outcome = Refused;
    if (open.Status == 0) {
      EXPECT_FALSE(std::filesystem::exists(Journal())) << point;
      const std::vector<testing::TBytes> files = TableFiles(dir_);
      if (files == oldFiles_ || files == newFiles_) {
        outcome = files == oldFiles_ ? Old : New;
      } else {
        const TRun dump = Tool({"dump", Table()});
        EXPECT_EQ(dump.Status, 0) << point << ": " << dump.Err;
        outcome = dump.Out == old_ ? Old : dump.Out == new_ ? New : Neither;
        if (outcome == Neither) {
          ADD_FAILURE() << point << ": the dump differs" << Difference(dump.Out, old_, new_);
        }
        const TRun verify = Tool({"verify", Table()});
        EXPECT_EQ(verify.Status, 0) << point << ": " << verify.Out << verify.Err;
      }
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome), allowed.end())
        << point << ": the next opener found " << OutcomeName(outcome) << " " << open.Err;
    return outcome;
  }

  TTempDir dir_;
  std::optional<TDirectoryImage> base_;
  std::string old_;
  std::string new_;
  std::vector<testing::TBytes> oldFiles_;
  std::vector<testing::TBytes> newFiles_;
  int syncs_ = 0;
};

// The outcomes of a series of runs, for the test's output.
std::string Counts(const std::map<TOutcome, int> &outcomes) {
  const auto count = [&](TOutcome outcome) { return outcomes.contains(outcome) ? outcomes.at(outcome) : 0; };
  return std::to_string(count(Old) + count(New) + count(Refused) + count(Neither)) + ": " + std::to_string(count(Old)) +
         " old, " + std::to_string(count(New)) + " new, " + std::to_string(count(Refused)) + " refused, " +
         std::to_string(count(Neither)) + " neither";
}

std::string Point(const char *what, int n, const TFateCase &fate) {
  return std::string(what) + " " + std::to_string(n) + ", " + fate.Name;
}

// The machine stops at each sync of the commit in turn, and once after the command has
// reported success; each fate of the unsynced writes. Stopped mid-commit the table is as
// before or after; after success it is as after.
TEST_P(PowerLoss, AtEverySyncOfTheCommitTheTableIsOldOrNew) {
  std::map<std::string, std::map<TOutcome, int>> outcomes;
  for (const TFateCase &fate : Fates) {
    for (int n = 1; n <= syncs_ + 1; ++n) {
      base_->Restore();
      const TPowerLossRun run = RunWithPowerLoss(n, fate);
      ASSERT_TRUE(run.Killed) << Point("sync", n, fate);
      // The count of the counting run holds in every run.
      ASSERT_EQ(run.Status.has_value(), n == syncs_ + 1) << Point("sync", n, fate);
      if (run.Status) {
        ASSERT_EQ(*run.Status, 0) << Point("after success", n, fate);
        ++outcomes[fate.Name][Check(Point("after success, sync", n, fate), {New})];
      } else {
        ++outcomes[fate.Name][Check(Point("sync", n, fate), {Old, New})];
      }
    }
  }
  // Stopped before the journal is durable the change is gone; at the end it stays.
  EXPECT_GT(outcomes["drop"][Old], 0);
  EXPECT_GT(outcomes["drop"][New], 0);
  for (const auto &[fate, counts] : outcomes) {
    std::cout << GetParam().Name << " commit, " << syncs_ << " syncs + after success, " << fate << ": "
              << Counts(counts) << "\n";
  }
}

// The fullest journal the commit leaves: the machine stopped at the last sync that
// leaves one, with nothing unsynced kept (at the commit's last syncs the table's files are
// new and the journal whole). Its playback by the next opener is stopped at each of its
// syncs in turn, with each fate: the opener after that puts the old table back.
TEST_P(PowerLoss, AtEverySyncOfAJournalPlaybackTheTableIsOld) {
  const int crashSync = StopAtFullestJournal();
  ASSERT_GT(crashSync, 0) << "no sync of the commit leaves a journal";
  const TDirectoryImage crashed(dir_.File(""));
  StartPowerLossSimulation({.Directory = dir_.File("")});
  const TRun playback = Tool({"dump", Table()});
  const int playbackSyncs = PowerLossSyncCount();
  StopPowerLossSimulation();
  EXPECT_EQ(playback.Status, 0) << playback.Err;
  Check("the journal of sync " + std::to_string(crashSync) + " played back", {Old});
  ASSERT_GT(playbackSyncs, 0);
  std::map<std::string, std::map<TOutcome, int>> outcomes;
  for (const TFateCase &fate : Fates) {
    for (int n = 1; n <= playbackSyncs + 1; ++n) {
      crashed.Restore();
      const TPowerLossRun run = RunWithPowerLoss(n, fate, {"dump", Table()});
      ASSERT_TRUE(run.Killed) << Point("playback sync", n, fate);
      ASSERT_EQ(run.Status.has_value(), n == playbackSyncs + 1) << Point("playback sync", n, fate);
      ++outcomes[fate.Name][Check(Point("playback sync", n, fate), {Old})];
    }
  }
  for (const auto &[fate, counts] : outcomes) {
    std::cout << GetParam().Name << " playback, " << playbackSyncs << " syncs + after success, " << fate << ": "
              << Counts(counts) << "\n";
  }
}

// One kind of failing system call.
struct TFaultCase {
  const char *Name;
  TOSCall Call;
  int ErrorNumber;
};

const std::vector<TFaultCase> Faults = {
    {"read EIO", TOSCall::Read, EIO},       {"read ENOSPC", TOSCall::Read, ENOSPC},
    {"write EIO", TOSCall::Write, EIO},     {"write ENOSPC", TOSCall::Write, ENOSPC},
    {"sync EIO", TOSCall::Sync, EIO},       {"sync ENOSPC", TOSCall::Sync, ENOSPC},
    {"rename EIO", TOSCall::Rename, EIO},   {"rename ENOSPC", TOSCall::Rename, ENOSPC},
    {"unlink EIO", TOSCall::Unlink, EIO},   {"unlink ENOSPC", TOSCall::Unlink, ENOSPC},
};

// What became of a command whose call failed, and of its table.
struct TFaultOutcome {
  bool Succeeded = false;
  TOutcome Table = Neither;
  auto operator<=>(const TFaultOutcome &) const = default;
};

// Runs command with its nth call of the fault's kind failing, for n = 1, 2, ... until the
// command makes fewer such calls. A command whose call failed ends with the engine's
// error and leaves one of the tables `allowed`; one that retried the call and succeeded
// leaves the table `success`. The failures counted by outcome.
template <typename Command, typename Judge>
std::map<TFaultOutcome, int> FailEveryCall(const TFaultCase &fault, Command command, Judge check,
                                           const std::vector<TOutcome> &allowed, TOutcome success) {
  std::map<TFaultOutcome, int> outcomes;
  for (int n = 1;; ++n) {
    InjectOSFault(fault.Call, n, fault.ErrorNumber);
    const TRun run = command();
    const bool failed = !OSFaultPending(fault.Call);
    ClearOSFaults();
    const std::string point = std::string(fault.Name) + " at call " + std::to_string(n);
    if (!failed) {
      EXPECT_EQ(run.Status, 0) << point << ": no call failed, " << run.Err;
      break;
    }
    if (run.Status == 0) {
      ++outcomes[{true, check(point, std::vector{success})}];
    } else {
      EXPECT_EQ(run.Status, 1) << point << ": the command did not fail with the engine's error: " << run.Err;
      EXPECT_NE(run.Err, "") << point;
      ++outcomes[{false, check(point, allowed)}];
    }
  }
  return outcomes;
}

std::string Counts(const std::map<TFaultOutcome, int> &outcomes) {
  std::map<TOutcome, int> failed;
  std::map<TOutcome, int> succeeded;
  for (const auto &[outcome, count] : outcomes) {
    (outcome.Succeeded ? succeeded : failed)[outcome.Table] += count;
  }
  return "failed with an error " + Counts(failed) + "; succeeded after a retry " + Counts(succeeded);
}

TEST_P(PowerLoss, AFailedCallOfTheCommitFailsItAndLeavesTheTableOldOrNew) {
  for (const TFaultCase &fault : Faults) {
    const auto outcomes = FailEveryCall(
        fault,
        [&] {
          base_->Restore();
          return RunCommit();
        },
        [&](const std::string &point, const std::vector<TOutcome> &allowed) { return Check(point, allowed); },
        {Old, New}, New);
    std::cout << GetParam().Name << " commit, " << fault.Name << ": " << Counts(outcomes) << "\n";
  }
}

// The fullest journal of the commit (as above); its playback
// fails at each call in turn: the opener reports the engine's error, the journal stays,
// and the next opener puts the old table back.
TEST_P(PowerLoss, AFailedCallOfAJournalPlaybackKeepsTheJournalForTheNextOpener) {
  ASSERT_GT(StopAtFullestJournal(), 0) << "no sync of the commit leaves a journal";
  const TDirectoryImage crashed(dir_.File(""));
  for (const TFaultCase &fault : Faults) {
    const auto outcomes = FailEveryCall(
        fault,
        [&] {
          crashed.Restore();
          const TRun dump = Tool({"dump", Table()});
          EXPECT_TRUE(dump.Status != 0 || dump.Out == old_) << fault.Name << ": a dump after the playback";
          return dump;
        },
        [&](const std::string &point, const std::vector<TOutcome> &allowed) { return Check(point, allowed); },
        {Old}, Old);
    std::cout << GetParam().Name << " playback, " << fault.Name << ": " << Counts(outcomes) << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commits, PowerLoss,
    ::testing::Values(TCommit{"LoadInTransaction", {"load", "--force-flush"}, testing::CrashRecords(1000, 200)},
                      TCommit{"UpdateKeyAndBlob",
                              {"update", "--recno", "17", "--force-flush"},
                              R"({"Id": 5000, "Name": "renamed", "Body": ")" + std::string(1800, 'x') + "\"}"},
                      TCommit{"Delete", {"delete", "--recno", "23", "--force-flush"}, {}},
                      TCommit{"EmptyTableRewrite", {}, {}, EmptyTable}),
    [](const ::testing::TestParamInfo<TCommit> &info) { return std::string(info.param.Name); });

} // namespace
} // namespace nexora
