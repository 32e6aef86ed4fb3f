// Commands killed with SIGKILL in the middle of their work: an import of an exported
// stream, a commit into an encrypted table, a create, and two writers loading into one
// table in turn with one killed in its commit. A kill leaves the table as before the
// command or as after it (a create: no table, or the whole empty table), verified clean,
// with no file left over, and the next command goes on from there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/json_input.h"
#include "cli/tool_components.h"
#include "cli/tool_run_support.h"
#include "engine/error_codes.h"
#include "platform/os/posix_io.h"
#include "crash/crash_table.h"
#include "storage/file_test_support.h"

namespace nexora {
namespace {

using testing::TBytes;
using testing::TChildProcess;
using testing::Tool;
using testing::TRun;
using testing::TTempDir;

constexpr const char *Password = "kill test secret";
// Kill points run once counted, spread evenly over the calls of a run.
constexpr int SpreadKills = 20;
// Kills at moments drawn from the length of a whole run (the seed is fixed, so that a
// failure repeats).
constexpr int RandomKills = 5;
constexpr unsigned RandomSeed = 26;

std::string Schema(bool encrypted) { return testing::CrashSchema(256, encrypted ? Password : ""); }

// Every file of a directory at one moment: put back, the directory holds the same names
// with the same bytes and no other file.
class TDirectoryImage {
public:
  explicit TDirectoryImage(std::filesystem::path dir) : dir_(std::move(dir)) {
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
      files_.emplace(entry.path().filename().string(), testing::ReadBytes(entry.path().string()));
    }
  }
  void Restore() const {
    for (const std::string &name : Names(dir_)) {
      if (!files_.contains(name)) {
        std::filesystem::remove(dir_ / name);
      }
    }
    for (const auto &[name, bytes] : files_) {
      testing::WriteBytes((dir_ / name).string(), bytes);
    }
  }
  // The names of the files a directory holds now.
  static std::set<std::string> Names(const std::filesystem::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto &file : files_) {
      names.insert(file.first);
    }
    return names;
  }

private:
  std::filesystem::path dir_;
  std::map<std::string, TBytes> files_;
};

// Where a child's run is cut short: right after its nth call of the kind (n > 0), or at a
// moment after its start.
struct TKill {
  TOSCall Call = TOSCall::Write;
  int After = 0;
  std::optional<std::chrono::microseconds> At = std::nullopt;
};

bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Runs nexora-table in a forked child cut short as kill says. True when the kill came;
// false when the command ran to its end, which must be a success.
bool RunKilled(const std::vector<std::string> &arguments, const std::string &input, const TKill &kill) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (kill.After > 0) {
      KillAfterOSCall(kill.Call, kill.After);
    }
    ::_exit(Tool(arguments, input).Status);
  }
  if (kill.At) {
    std::this_thread::sleep_for(*kill.At);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (KilledBySigkill(status)) {
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  return false;
}

// How long a whole run takes, for the moments of the random kills: the shortest of a few,
// so that the kills fall within the runs they cut short.
std::chrono::microseconds RunLength(const std::function<void()> &run) {
  constexpr int Runs = 3;
  auto shortest = std::chrono::microseconds::max();
  for (int i = 0; i < Runs; ++i) {
    const auto started = std::chrono::steady_clock::now();
    run();
    shortest = std::min(
        shortest, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
  }
  return shortest;
}

// The moments of the random kills within a run of that length.
std::vector<std::chrono::microseconds> RandomMoments(std::chrono::microseconds length) {
  std::mt19937 random(RandomSeed);
  std::uniform_int_distribution<std::int64_t> moment(0, length.count());
  std::vector<std::chrono::microseconds> moments;
  for (int kill = 0; kill < RandomKills; ++kill) {
    moments.emplace_back(moment(random));
  }
  return moments;
}

// The kill points of a run, counted by runs of it: killedAfter(n) runs it killed after its
// nth call and tells whether the kill came (a run with fewer calls ends by itself).
// Doubling from 1 until a run ends, then halving the gap, finds the number of calls; then
// points spread evenly over them, first and last included, run as well. Each run checks
// its own outcome; none runs twice. Returns the number of calls.
int RunKillPoints(const std::function<bool(int)> &killedAfter) {
  std::map<int, bool> killed;
  const auto run = [&](int n) {
    if (!killed.contains(n)) {
      killed[n] = killedAfter(n);
    }
    return killed[n];
  };
  int low = 0; // the last point known to kill (0: none yet)
  int high = 1;
  while (!::testing::Test::HasFailure() && run(high)) {
    low = high;
    high *= 2;
  }
  while (!::testing::Test::HasFailure() && high - low > 1) {
    const int middle = (low + high) / 2;
    (run(middle) ? low : high) = middle;
  }
  for (int i = 0; i < SpreadKills && low > 1 && !::testing::Test::HasFailure(); ++i) {
    run(1 + static_cast<int>(static_cast<std::int64_t>(i) * (low - 1) / (SpreadKills - 1)));
  }
  return low;
}

// What a kill left: the state before the command, the state after it, or something else.
enum class TOutcome { Old, New, Other };

// The outcomes of one case's kills, printed with the case.
struct TTally {
  std::map<TOutcome, int> Counts;
  // Counts a run's outcome, if the kill came; whether it did.
  bool Add(const std::optional<TOutcome> &outcome) {
    if (outcome) {
      ++Counts[*outcome];
    }
    return outcome.has_value();
  }
  int Kills() const {
    int kills = 0;
    for (const auto &count : Counts) {
      kills += count.second;
    }
    return kills;
  }
  void Print(const std::string &what) const {
    const auto count = [&](TOutcome outcome) { return Counts.contains(outcome) ? Counts.at(outcome) : 0; };
    std::cout << what << ": " << Kills() << " kills: " << count(TOutcome::Old) << " old, " << count(TOutcome::New)
              << " new, " << count(TOutcome::Other) << " other\n";
  }
};

// The kinds of calls a run is killed after, with their names.
constexpr std::pair<TOSCall, const char *> KillCalls[] = {{TOSCall::Open, "open"},
                                                          {TOSCall::Write, "write"},
                                                          {TOSCall::Sync, "sync"},
                                                          {TOSCall::Rename, "rename"},
                                                          {TOSCall::Unlink, "unlink"}};

// A run cut short as kill says, and what it left checked (nothing when it ran to its end).
using TKillAndCheck = std::function<std::optional<TOutcome>(const TKill &kill, const std::string &point)>;

// Kills a run after each of its calls of every kind in turn (RunKillPoints); the outcomes
// tallied by kind and printed under the case's name.
std::map<TOSCall, TTally> KillAfterEveryKindOfCall(const std::string &name, const TKillAndCheck &killAndCheck) {
  std::map<TOSCall, TTally> tallies;
  for (const auto &[call, callName] : KillCalls) {
    TTally &tally = tallies[call];
    const int calls = RunKillPoints([&](int n) {
      return tally.Add(
          killAndCheck({.Call = call, .After = n}, std::string("killed after ") + callName + " " + std::to_string(n)));
    });
    tally.Print(name + ", after each " + callName + " (" + std::to_string(calls) + " in a whole run)");
  }
  return tallies;
}

// The command line for a table: the command, the table, the options, and the password of
// an encrypted table.
std::vector<std::string> CommandFor(std::vector<std::string> command, const std::string &table, bool encrypted) {
  command.insert(command.begin() + 1, table);
  if (encrypted) {
    command.insert(command.end(), {"--password", Password});
  }
  return command;
}

// The files of a directory left by a kill and the command after it, beyond those allowed.
std::set<std::string> LeftOver(const std::filesystem::path &dir, const std::set<std::string> &allowed) {
  std::set<std::string> extra;
  for (const std::string &name : TDirectoryImage::Names(dir)) {
    if (!allowed.contains(name)) {
      extra.insert(name);
    }
  }
  return extra;
}

std::string Joined(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

// A table with records, a few of them deleted so that a write-out reuses space scattered
// through the files.
void MakeBaseTable(const TTempDir &dir, const std::string &table, bool encrypted, int records) {
  const std::string schema = dir.File("schema.json");
  std::ofstream(schema) << Schema(encrypted);
  ASSERT_EQ(Tool(CommandFor({"create", "--schema", schema}, table, false)).Status, 0);
  const TRun load = Tool(CommandFor({"load"}, table, encrypted), testing::CrashRecords(1, records));
  ASSERT_EQ(load.Status, 0) << load.Err;
  for (const char *recNo : {"4", "11", "19"}) {
    ASSERT_EQ(Tool(CommandFor({"delete", "--recno", recNo}, table, encrypted)).Status, 0);
  }
}

// --- one command killed: the table as before or as after it

enum class TInput { JsonLines, ExportedStream };

struct TCommandCase {
  const char *Name;
  std::vector<std::string> Command; // the command and its options
  TInput Input;
  bool Encrypted = false;
};

constexpr int BaseRecords = 80;
constexpr int NewRecords = 30;

class CommandKill : public ::testing::TestWithParam<TCommandCase> {
protected:
  void SetUp() override {
    MakeBaseTable(dir_, Table(), GetParam().Encrypted, BaseRecords);
    if (GetParam().Input == TInput::ExportedStream) {
      // The new records exported from a table of the same fields.
      const std::string source = dir_.File("source");
      std::ofstream(dir_.File("source.json")) << Schema(false);
      ASSERT_EQ(Tool({"create", source, "--schema", dir_.File("source.json")}).Status, 0);
      ASSERT_EQ(Tool({"load", source}, testing::CrashRecords(1000, NewRecords)).Status, 0);
      const TRun exported = Tool({"export", source});
      ASSERT_EQ(exported.Status, 0) << exported.Err;
      input_ = exported.Out;
      for (const char *extension : {".dat", ".idx", ".blb"}) {
        std::filesystem::remove(source + extension);
      }
      std::filesystem::remove(dir_.File("source.json"));
    } else {
      input_ = testing::CrashRecords(1000, NewRecords);
    }
    base_.emplace(dir_.File(""));
    old_ = Dump();
    const TRun run = Tool(Command(), input_);
    ASSERT_EQ(run.Status, 0) << run.Err;
    new_ = Dump();
    ASSERT_NE(old_, new_);
    allowed_ = base_->Names();
    allowed_.merge(TDirectoryImage::Names(dir_.File("")));
  }

  std::string Table() const { return dir_.File("t"); }
  std::vector<std::string> Command() const { return CommandFor(GetParam().Command, Table(), GetParam().Encrypted); }
  std::string Dump() const {
    const TRun run = Tool(CommandFor({"dump"}, Table(), GetParam().Encrypted));
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out;
  }

  // The base table put back, the command run in a child cut short as kill says, and what
  // the next commands find: one of the two tables, verified clean, no file left over.
  // Nothing when the command ran to its end.
  std::optional<TOutcome> KillAndCheck(const TKill &kill, const std::string &point) {
    base_->Restore();
    if (!RunKilled(Command(), input_, kill)) {
      EXPECT_EQ(Dump(), new_) << point << ": ran to its end";
      return std::nullopt;
    }
    const std::string dump = Dump();
    const TOutcome outcome = dump == old_ ? TOutcome::Old : dump == new_ ? TOutcome::New : TOutcome::Other;
    EXPECT_NE(outcome, TOutcome::Other) << point << ": the table holds neither the records before nor after";
    const TRun verify = Tool(CommandFor({"verify"}, Table(), GetParam().Encrypted));
    EXPECT_EQ(verify.Status, 0) << point << ": " << verify.Out << verify.Err;
    EXPECT_EQ(Joined(LeftOver(dir_.File(""), allowed_)), "") << point << ": files left over";
    return outcome;
  }

  TTempDir dir_;
  std::string input_;
  std::optional<TDirectoryImage> base_;
  std::string old_;
  std::string new_;
  std::set<std::string> allowed_; // the names of the files before and after a whole run
};

// Killed after its 1st, 2nd, ... call of each kind, the points counted by runs and spread
// over the run.
TEST_P(CommandKill, KilledAfterItsCallsLeavesOldOrNew) {
  std::map<TOSCall, TTally> tallies = KillAfterEveryKindOfCall(
      GetParam().Name, [&](const TKill &kill, const std::string &point) { return KillAndCheck(kill, point); });
  EXPECT_GT(tallies[TOSCall::Write].Kills(), 0);
  EXPECT_GT(tallies[TOSCall::Write].Counts[TOutcome::Old], 0);
}

// Killed at moments spread over a whole run.
TEST_P(CommandKill, KilledAtRandomMomentsLeavesOldOrNew) {
  const auto length = RunLength([&] {
    base_->Restore();
    EXPECT_FALSE(RunKilled(Command(), input_, {}));
  });
  TTally tally;
  for (const std::chrono::microseconds at : RandomMoments(length)) {
    tally.Add(KillAndCheck({.At = at}, "killed " + std::to_string(at.count()) + " us after its start"));
  }
  tally.Print(std::string(GetParam().Name) + " at random moments");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandKill,
    ::testing::Values(TCommandCase{"ImportExportedStream", {"import"}, TInput::ExportedStream},
                      TCommandCase{"EncryptedLoad", {"load"}, TInput::JsonLines, true},
                      TCommandCase{"EncryptedImportForced", {"import", "--force-flush"}, TInput::ExportedStream, true}),
    [](const ::testing::TestParamInfo<TCommandCase> &info) { return std::string(info.param.Name); });

// --- create killed: no table, or the whole empty table

struct TCreateCase {
  const char *Name;
  bool Encrypted = false;
};

class CreateKill : public ::testing::TestWithParam<TCreateCase> {
protected:
  void SetUp() override {
    std::ofstream(dir_.File("schema.json")) << Schema(GetParam().Encrypted);
    empty_.emplace(dir_.File(""));
    const TRun create = Tool(Create());
    ASSERT_EQ(create.Status, 0) << create.Err;
    info_ = Info();
    ASSERT_FALSE(info_.empty());
    allowed_ = TDirectoryImage::Names(dir_.File(""));
  }

  std::string Table() const { return dir_.File("t"); }
  std::vector<std::string> Create() const {
    return CommandFor({"create", "--schema", dir_.File("schema.json")}, Table(), false);
  }
  std::string Info() const {
    const TRun info = Tool(CommandFor({"info"}, Table(), GetParam().Encrypted));
    return info.Status == 0 ? info.Out : std::string();
  }

  // What a killed create left, as the next commands find it: the whole empty table (it
  // opens with the schema's fields and indexes, dumps nothing, verifies clean and a
  // second create refuses it as existing), or none (a create again makes it), and no other
  // file. Old stands for no table, New for the empty one; nothing when create ran to its end.
  std::optional<TOutcome> KillAndCheck(const TKill &kill, const std::string &point) {
    empty_->Restore();
    if (!RunKilled(Create(), {}, kill)) {
      EXPECT_EQ(Info(), info_) << point << ": ran to its end";
      return std::nullopt;
    }
    const std::string left = Joined(TDirectoryImage::Names(dir_.File("")));
    const auto fails = [&](const std::string &why) {
      ADD_FAILURE() << point << ": " << why << " (files left by the kill: " << left << ")";
      return TOutcome::Other;
    };
    TOutcome outcome = TOutcome::New;
    if (Info() == info_) {
      const TRun dump = Tool(CommandFor({"dump"}, Table(), GetParam().Encrypted));
      if (dump.Status != 0 || !dump.Out.empty()) {
        return fails("the table opens but does not dump empty: " + dump.Err);
      }
      const TRun again = Tool(Create());
      if (again.Status == 0 || again.Err.find(std::to_string(NEXORA_TABLEEXISTS)) == std::string::npos) {
        return fails("a second create is not refused as existing: " + again.Err);
      }
    } else {
      const TRun again = Tool(Create());
      if (again.Status != 0) {
        return fails("neither a table nor cleanly absent: create again says " + again.Err);
      }
      if (Info() != info_) {
        return fails("created again, the table is not the schema's");
      }
      outcome = TOutcome::Old;
    }
    const TRun verify = Tool(CommandFor({"verify"}, Table(), GetParam().Encrypted));
    EXPECT_EQ(verify.Status, 0) << point << ": " << verify.Out << verify.Err;
    EXPECT_EQ(Joined(LeftOver(dir_.File(""), allowed_)), "") << point << ": files left over";
    return outcome;
  }

  TTempDir dir_;
  std::optional<TDirectoryImage> empty_; // the directory before the create: the schema only
  std::string info_;                     // what info prints of the created table
  std::set<std::string> allowed_;        // the names of the files after a whole create
};

// The data file moved into place is the moment the table exists: a kill after that rename
// leaves the whole empty table, a kill before it none.
TEST_P(CreateKill, KilledAfterItsCallsLeavesNoTableOrTheEmptyTable) {
  std::map<TOSCall, TTally> tallies = KillAfterEveryKindOfCall(
      GetParam().Name, [&](const TKill &kill, const std::string &point) { return KillAndCheck(kill, point); });
  EXPECT_GT(tallies[TOSCall::Write].Counts[TOutcome::Old], 0);
  EXPECT_GT(tallies[TOSCall::Rename].Counts[TOutcome::Old], 0);
  EXPECT_GT(tallies[TOSCall::Rename].Counts[TOutcome::New], 0);
}

TEST_P(CreateKill, KilledAtRandomMomentsLeavesNoTableOrTheEmptyTable) {
  const auto length = RunLength([&] {
    empty_->Restore();
    EXPECT_FALSE(RunKilled(Create(), {}, {}));
  });
  TTally tally;
  for (const std::chrono::microseconds at : RandomMoments(length)) {
    tally.Add(KillAndCheck({.At = at}, "killed " + std::to_string(at.count()) + " us after its start"));
  }
  tally.Print(std::string(GetParam().Name) + " at random moments");
}

INSTANTIATE_TEST_SUITE_P(Creates, CreateKill, ::testing::Values(TCreateCase{"Plain"}, TCreateCase{"Encrypted", true}),
                         [](const ::testing::TestParamInfo<TCreateCase> &info) {
                           return std::string(info.param.Name);
                         });

// --- two writers in turn, one killed in its commit

struct TTwoWritersCase {
  const char *Name;
  int KilledWriter; // 0 or 1
  int KilledTurn;   // of that writer's turns, from 0
  bool Encrypted = false;
};

constexpr int Writers = 2;
constexpr int TurnsPerWriter = 2;
constexpr int BatchRecords = 10;
constexpr int TwoWritersBaseRecords = 30;

// The records one writer loads in one of its turns: Ids of their own.
int FirstIdOf(int writer, int turn) { return 10000 * (writer + 1) + 100 * turn; }

// One transaction of records into a table open in the writer's session; beforeCommit runs
// between the last record and the commit.
void LoadBatch(TNEXORATable &table, const std::string &lines, const std::function<void()> &beforeCommit) {
  table.Database()->StartTransaction(std::vector<std::string>{table.EngineTableName()});
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    table.Append();
    cli::ApplyObjectToTable(table, cli::ReadJson(line), "batch");
    table.Post();
  }
  beforeCommit();
  table.Database()->Commit({.ForceFlush = false});
}

class TwoWritersKill : public ::testing::TestWithParam<TTwoWritersCase> {
protected:
  void SetUp() override {
    MakeBaseTable(dir_, Table(), GetParam().Encrypted, TwoWritersBaseRecords);
    base_.emplace(dir_.File(""));
    baseIds_ = Ids();
    allowed_ = base_->Names();
  }

  std::string Table() const { return dir_.File("t"); }
  // Where the killed writer notes how long its commit took when it ran to its end.
  std::string CommitLengthFile() const { return notes_.File("commit-us"); }
  std::set<int> Ids() const {
    const TRun dump = Tool(CommandFor({"dump"}, Table(), GetParam().Encrypted));
    EXPECT_EQ(dump.Status, 0) << dump.Err;
    std::set<int> ids;
    std::istringstream lines(dump.Out);
    for (std::string line; std::getline(lines, line);) {
      ids.insert(cli::ReadJson(line).at("Id").get<int>());
    }
    return ids;
  }

  // Two child processes, each with the table open in its own session, load a batch each in
  // turn, the first writer first; the killed writer's commit in its killed turn is cut
  // short by kill (the after-write point armed just before the commit, a moment counted from
  // it). The other writer goes on with its turns. Then the table holds the base records and
  // every committed batch, and the killed batch whole or not at all: Old or New. Nothing
  // when the commit ran to its end.
  std::optional<TOutcome> KillAndCheck(const TKill &kill, const std::string &point) {
    base_->Restore();
    const TTwoWritersCase &param = GetParam();
    const auto writer = [&](int number) {
      return std::make_unique<TChildProcess>([&, number](TChildProcess &self) {
        cli::TToolComponents components(
            Table(), param.Encrypted ? std::vector<std::string>{Password} : std::vector<std::string>{}, false);
        components.Table().Open();
        for (int turn = 0; self.Wait(); ++turn) {
          const bool killed = number == param.KilledWriter && turn == param.KilledTurn;
          std::chrono::steady_clock::time_point commitStarted;
          LoadBatch(components.Table(), testing::CrashRecords(FirstIdOf(number, turn), BatchRecords), [&] {
            commitStarted = std::chrono::steady_clock::now();
            if (killed && kill.After > 0) {
              KillAfterOSCall(kill.Call, kill.After);
            }
            if (killed && kill.At) {
              std::thread([at = *kill.At] {
                std::this_thread::sleep_for(at);
                ::kill(::getpid(), SIGKILL);
              }).detach();
            }
          });
          if (killed) {
            std::ofstream(CommitLengthFile()) << std::chrono::duration_cast<std::chrono::microseconds>(
                                                     std::chrono::steady_clock::now() - commitStarted)
                                                     .count();
          }
          if (killed && kill.At) {
            // The kill at a moment comes after the commit, then: the writer waits for it.
            for (;;) {
              ::pause();
            }
          }
          ClearOSFaults();
          self.Signal();
        }
        return 0;
      });
    };
    std::unique_ptr<TChildProcess> writers[Writers] = {writer(0), writer(1)};
    std::set<int> expected = baseIds_;
    bool killed = false;
    for (int turn = 0; turn < TurnsPerWriter; ++turn) {
      for (int number = 0; number < Writers; ++number) {
        if (killed && number == param.KilledWriter) {
          continue;
        }
        writers[number]->Signal();
        if (!writers[number]->Wait()) {
          EXPECT_TRUE(number == param.KilledWriter && turn == param.KilledTurn)
              << point << ": writer " << number << " ended in its turn " << turn;
          killed = true;
          continue;
        }
        if (number != param.KilledWriter || turn != param.KilledTurn) {
          for (int id = FirstIdOf(number, turn); id < FirstIdOf(number, turn) + BatchRecords; ++id) {
            expected.insert(id);
          }
        }
      }
    }
    // The later writer holds copies of the earlier one's pipe ends: it ends first, so that
    // the earlier one sees its pipe closed.
    for (int number = Writers - 1; number >= 0; --number) {
      const int status = writers[number]->Join();
      EXPECT_TRUE(number == param.KilledWriter && killed ? status == -1 : status == 0)
          << point << ": writer " << number << " ended with " << status;
    }
    const std::set<int> ids = Ids();
    std::set<int> batch;
    for (int id = FirstIdOf(param.KilledWriter, param.KilledTurn); batch.size() < BatchRecords; ++id) {
      batch.insert(id);
    }
    std::set<int> withBatch = expected;
    withBatch.merge(std::set<int>(batch));
    const TOutcome outcome = ids == expected ? TOutcome::Old : ids == withBatch ? TOutcome::New : TOutcome::Other;
    EXPECT_NE(outcome, TOutcome::Other) << point << ": the table lost a committed record or holds part of a batch";
    const TRun verify = Tool(CommandFor({"verify"}, Table(), param.Encrypted));
    EXPECT_EQ(verify.Status, 0) << point << ": " << verify.Out << verify.Err;
    EXPECT_EQ(Joined(LeftOver(dir_.File(""), allowed_)), "") << point << ": files left over";
    if (!killed) {
      EXPECT_EQ(outcome, TOutcome::New) << point << ": ran to its end";
      return std::nullopt;
    }
    return outcome;
  }

  TTempDir dir_;
  TTempDir notes_;
  std::optional<TDirectoryImage> base_;
  std::set<int> baseIds_;
  std::set<std::string> allowed_;
};

TEST_P(TwoWritersKill, OneKilledInItsCommitTheOtherGoesOn) {
  std::map<TOSCall, TTally> tallies =
      KillAfterEveryKindOfCall(GetParam().Name, [&](const TKill &kill, const std::string &point) {
        return KillAndCheck(kill, point + " of its commit");
      });
  EXPECT_GT(tallies[TOSCall::Write].Kills(), 0);
  EXPECT_GT(tallies[TOSCall::Write].Counts[TOutcome::Old], 0);
}

TEST_P(TwoWritersKill, OneKilledAtRandomMomentsOfItsCommitTheOtherGoesOn) {
  // Moments up to the length of the commit, as the writer found it in a whole run.
  TTally tally;
  EXPECT_FALSE(KillAndCheck({}, "run to its end"));
  std::int64_t length = 0;
  std::ifstream(CommitLengthFile()) >> length;
  ASSERT_GT(length, 0);
  for (const std::chrono::microseconds at : RandomMoments(std::chrono::microseconds(length))) {
    tally.Add(KillAndCheck({.At = at}, "killed " + std::to_string(at.count()) + " us into its commit"));
  }
  tally.Print(std::string(GetParam().Name) + " at random moments");
}

INSTANTIATE_TEST_SUITE_P(Writers, TwoWritersKill,
                         ::testing::Values(TTwoWritersCase{"SecondKilledInItsLastTurn", 1, TurnsPerWriter - 1},
                                           TTwoWritersCase{"FirstKilledInItsFirstTurnEncrypted", 0, 0, true}),
                         [](const ::testing::TestParamInfo<TTwoWritersCase> &info) {
                           return std::string(info.param.Name);
                         });

} // namespace
} // namespace nexora
