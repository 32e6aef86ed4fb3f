// A writer killed with SIGKILL at any point of its write-out leaves the table exactly as
// it was before the write-out or exactly as after it: the next opener settles the journal
// the writer left, the table verifies clean and dumps one of the two.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/table_tool.h"
#include "cli/tool_run_support.h"
#include "cursor/data_cursor.h"
#include "tables/data_directory.h"
#include "tables/data_session.h"
#include "platform/os/posix_io.h"
#include "crash/crash_table.h"
#include "storage/file_test_support.h"

namespace nexora {
namespace {

using testing::TTempDir;

using testing::TRun;
using testing::Tool;

const std::string Schema = testing::CrashSchema(256);

// The table of the crash schema without its text index, whose upkeep would dominate a
// large load.
constexpr const char *PlainSchema = R"({
  "blobBlockSize": 512,
  "fields": [
    {"name": "Id", "type": "ftInteger", "required": true},
    {"name": "Name", "type": "ftString", "size": 40},
    {"name": "Body", "type": "ftMemo"}
  ],
  "indexes": [
    {"name": "ById", "primary": true, "fields": "Id"},
    {"name": "ByName", "fields": "Name"}
  ]
})";

// Records with bodies of about 4 KiB: a few thousand of them outgrow what a transaction
// keeps of the BLOB file in memory, so the load spills before it commits.
std::string LargeRecords(int first, int count) {
  std::string lines;
  for (int id = first; id < first + count; ++id) {
    std::string body;
    while (body.size() < 4000) {
      body += "w" + std::to_string((id + body.size()) % 13) + " ";
    }
    lines += R"({"Id": )" + std::to_string(id) + R"(, "Name": "large )" + std::to_string(id) + R"(", "Body": ")" +
             body + "\"}\n";
  }
  return lines;
}

// The files of a table at one moment, its journal included when there is one, to put
// back before each run.
class TTableImage {
public:
  TTableImage(const TTempDir &dir, const std::string &name) {
    for (const std::string extension : {".dat", ".idx", ".blb", ".jnl"}) {
      const std::string path = dir.File(name + extension);
      files_.emplace_back(path, std::filesystem::exists(path) ? std::optional(testing::ReadBytes(path)) : std::nullopt);
    }
  }
  void Restore() const {
    for (const auto &[path, bytes] : files_) {
      if (bytes) {
        testing::WriteBytes(path, *bytes);
      } else {
        std::filesystem::remove(path);
      }
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<testing::TBytes>>> files_;
};

// One kind of write-out a child performs on table "t".
struct TWorkload {
  const char *Name;
  std::vector<std::string> Arguments; // after the command: the table is inserted first
  std::string Input;
  // Load without a transaction: every record is a write-out of its own, so any prefix of
  // the records may be there; otherwise all or nothing.
  bool RecordByRecord = false;
  std::string TableSchema = Schema;
};

constexpr int BaseRecords = 32;
// Deleted from the base table, so that a write-out reuses records and BLOB blocks
// scattered through the files: many separate writes.
const std::vector<std::string> DeletedRecNos = {"3", "9", "16", "22", "26"};

class TableCrash : public ::testing::TestWithParam<TWorkload> {
protected:
  void SetUp() override {
    const std::string schema = dir_.File("schema.json");
    std::ofstream(schema) << GetParam().TableSchema;
    ASSERT_EQ(Tool({"create", Table(), "--schema", schema}).Status, 0);
    const TRun load = Tool({"load", Table()}, testing::CrashRecords(1, BaseRecords));
    ASSERT_EQ(load.Status, 0) << load.Err;
    for (const std::string &recNo : DeletedRecNos) {
      ASSERT_EQ(Tool({"delete", Table(), "--recno", recNo}).Status, 0);
    }
    base_ = std::make_unique<TTableImage>(dir_, "t");
    Expect(Dump());
    if (GetParam().RecordByRecord) {
      // Every prefix of the records loaded one by one.
      for (int count = 1; count <= LoadedCount(); ++count) {
        base_->Restore();
        ASSERT_EQ(Tool({"load", Table(), "--no-transaction"}, testing::CrashRecords(1000, count)).Status, 0);
        Expect(Dump());
      }
    } else {
      base_->Restore();
      const TRun run = RunWorkload();
      ASSERT_EQ(run.Status, 0) << run.Err;
      Expect(Dump());
    }
  }

  std::string Table() const { return dir_.File("t"); }
  int LoadedCount() const {
    const std::string &input = GetParam().Input;
    return static_cast<int>(std::count(input.begin(), input.end(), '\n'));
  }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments = GetParam().Arguments;
    arguments.insert(arguments.begin() + 1, Table());
    return arguments;
  }
  TRun RunWorkload() const { return Tool(Arguments(), GetParam().Input); }
  bool Forced() const {
    const std::vector<std::string> &arguments = GetParam().Arguments;
    return std::find(arguments.begin(), arguments.end(), "--force-flush") != arguments.end();
  }

  std::string Dump() const {
    const TRun run = Tool({"dump", Table()});
    EXPECT_EQ(run.Status, 0) << run.Err;
    return run.Out;
  }
  void Expect(const std::string &dump) { expected_.push_back(dump); }

  // Forks a child that runs the workload (or another command), killed after its nth
  // write when n > 0; then `during` runs in the parent. The child's wait status.
  int RunChild(int n, const std::function<void(pid_t)> &during = {}, const std::vector<std::string> &command = {}) const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (n > 0) {
        KillAfterOSCall(TOSCall::Write, n);
      }
      const TRun run = command.empty() ? RunWorkload() : Tool(command);
      ::_exit(run.Status);
    }
    if (during) {
      during(child);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  // After a run: the next open finds one of the expected tables, verified clean, and no
  // journal is left. Which one it found, or -1.
  int CheckTable(const std::string &point) const {
    const std::string dump = Dump();
    const auto found = std::find(expected_.begin(), expected_.end(), dump);
    EXPECT_NE(found, expected_.end()) << point << ": the table holds neither the records before nor after";
    const TRun verify = Tool({"verify", Table()});
    EXPECT_EQ(verify.Status, 0) << point << ": " << verify.Out << verify.Err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("t.jnl"))) << point;
    return found == expected_.end() ? -1 : static_cast<int>(found - expected_.begin());
  }

  TTempDir dir_;
  std::unique_ptr<TTableImage> base_;
  // The dumps a run may leave: before (first), then after, or each prefix.
  std::vector<std::string> expected_;
};

bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The child dies after its 1st, 2nd, ... write, until it runs to its end: every point of
// its run, journal writes included. Deleting the journal is the moment a write-out is
// done, and no write follows it: a write-out killed at any of its writes is undone, and
// one that ran to its end stays. Then the last kill point once more, with the opener that
// settles the journal killed after each of its own writes in turn.
TEST_P(TableCrash, KilledAfterEveryWriteLeavesBeforeOrAfter) {
  const int last = static_cast<int>(expected_.size()) - 1;
  int killPoints = 0;
  std::set<int> outcomes;
  for (int n = 1;; ++n) {
    base_->Restore();
    const int status = RunChild(n);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      ASSERT_EQ(CheckTable("run to its end"), last);
      break;
    }
    ASSERT_TRUE(Killed(status)) << "after write " << n;
    ++killPoints;
    outcomes.insert(CheckTable("killed after write " + std::to_string(n)));
    ASSERT_FALSE(HasFailure());
  }
  if (GetParam().RecordByRecord) {
    // Each record's write-out undone or kept: every count of records but the last.
    EXPECT_EQ(outcomes.size(), expected_.size() - 1);
  } else {
    // The journal's deletion, no write, completes the write-out: every kill after a write
    // finds it there.
    EXPECT_EQ(outcomes, std::set<int>{0});
  }

  // The fullest journal: killed after the last write of the table.
  base_->Restore();
  ASSERT_TRUE(Killed(RunChild(killPoints)));
  ASSERT_TRUE(std::filesystem::exists(dir_.File("t.jnl")));
  const TTableImage crashed(dir_, "t");
  int settleKillPoints = 0;
  for (int m = 1;; ++m) {
    crashed.Restore();
    const int status = RunChild(m, {}, {"dump", Table()});
    if (WIFEXITED(status)) {
      break;
    }
    ASSERT_TRUE(Killed(status)) << "settling, after write " << m;
    ++settleKillPoints;
    CheckTable("settling killed after write " + std::to_string(m));
    ASSERT_FALSE(HasFailure());
  }
  std::cout << GetParam().Name << ": " << killPoints << " kill points in the write-out, " << settleKillPoints
            << " while settling its journal; " << outcomes.size() << " distinct outcomes\n";
  RecordProperty("KillPoints", killPoints + settleKillPoints);
  EXPECT_GT(settleKillPoints, 0);
}

// The nth write fails (EIO) instead, in this process, for every n until the workload
// succeeds: a failed write-out is undone at once, so a command that fails leaves the table
// as before it (or, record by record, with the records before the failing one), and one
// that succeeds leaves it as after.
TEST_P(TableCrash, FailedWriteAtEveryPointIsUndone) {
  const int last = static_cast<int>(expected_.size()) - 1;
  int failurePoints = 0;
  for (int n = 1;; ++n) {
    base_->Restore();
    InjectOSFault(TOSCall::Write, n, EIO);
    const TRun run = RunWorkload();
    const bool failed = !OSFaultPending(TOSCall::Write);
    ClearOSFaults();
    const int outcome = CheckTable("write " + std::to_string(n) + " failed");
    if (!failed) {
      ASSERT_EQ(run.Status, 0) << run.Err;
      ASSERT_EQ(outcome, last);
      break;
    }
    ++failurePoints;
    if (run.Status == 0) {
      EXPECT_EQ(outcome, last) << "write " << n << " failed, the command succeeded";
    } else {
      EXPECT_NE(outcome, last) << "write " << n << " failed: " << run.Err;
    }
    ASSERT_FALSE(HasFailure());
  }
  std::cout << GetParam().Name << ": " << failurePoints << " failing writes\n";
  EXPECT_GT(failurePoints, 0);
}

// The child dies at random moments of its run (the seed is fixed, so failures repeat).
TEST_P(TableCrash, KilledAtRandomTimesLeavesBeforeOrAfter) {
  base_->Restore();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WIFEXITED(RunChild(0)));
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(14);
  std::uniform_int_distribution<std::int64_t> moment(0, length.count());
  for (int kill = 0; kill < 5 && !HasFailure(); ++kill) {
    base_->Restore();
    const std::int64_t at = moment(random);
    RunChild(0, [&](pid_t child) {
      std::this_thread::sleep_for(std::chrono::microseconds(at));
      ::kill(child, SIGKILL);
    });
    CheckTable("killed after " + std::to_string(at) + " us");
  }
}

// A load too large for the transaction's cache: its changes spill to a private file and
// only the commit writes them to the table.
class SpillingTransactionCrash : public TableCrash {};

// Killed after the 1st, 2nd, 4th, ... write (the spill file's, then the write-out's) until
// it runs to its end, and at moments of the write-out itself (once the journal is there):
// the table is always as before or, having run to its end, as after.
TEST_P(SpillingTransactionCrash, KilledWhileSpillingOrWritingOutLeavesBeforeOrAfter) {
  int killPoints = 0;
  for (int n = 1;; n *= 2) {
    base_->Restore();
    const int status = RunChild(n);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      ASSERT_EQ(CheckTable("run to its end"), 1);
      break;
    }
    ASSERT_TRUE(Killed(status)) << "after write " << n;
    ++killPoints;
    EXPECT_EQ(CheckTable("killed after write " + std::to_string(n)), 0);
    ASSERT_FALSE(HasFailure());
  }
  int killsInWriteOut = 0;
  for (const int delayMs : {0, 2, 8}) {
    base_->Restore();
    bool journalAtKill = false;
    RunChild(0, [&](pid_t child) {
      while (!std::filesystem::exists(dir_.File("t.jnl"))) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      // The journal goes when the write-out is complete: still there, it is not.
      journalAtKill = std::filesystem::exists(dir_.File("t.jnl"));
      ::kill(child, SIGKILL);
    });
    const int outcome = CheckTable("killed " + std::to_string(delayMs) + " ms into the write-out");
    if (journalAtKill) {
      ++killsInWriteOut;
      EXPECT_EQ(outcome, 0) << delayMs << " ms";
    }
  }
  std::cout << GetParam().Name << ": " << killPoints << " kill points by writes, " << killsInWriteOut
            << " kills in the write-out\n";
  EXPECT_GT(killPoints, 4);
  EXPECT_GT(killsInWriteOut, 0);
}

INSTANTIATE_TEST_SUITE_P(Writes, SpillingTransactionCrash,
                         ::testing::Values(TWorkload{"LoadSpillingTransaction", {"load"}, LargeRecords(1000, 4500), false, PlainSchema}),
                         [](const ::testing::TestParamInfo<TWorkload> &info) { return std::string(info.param.Name); });

// A session that has the table open when another process dies in its write-out settles
// the journal as soon as it next takes a table lock, and reads the records from before.
TEST(TableCrashWhileOpen, AReaderWithTheTableOpenSettlesTheJournal) {
  TTempDir dir;
  const std::string table = dir.File("t");
  std::ofstream(dir.File("schema.json")) << Schema;
  ASSERT_EQ(Tool({"create", table, "--schema", dir.File("schema.json")}).Status, 0);
  ASSERT_EQ(Tool({"load", table}, testing::CrashRecords(1, 20)).Status, 0);
  const std::string before = Tool({"dump", table}).Out;
  const testing::TBytes dataBefore = testing::ReadBytes(table + ".dat");

  TDataEngine engine;
  engine.Start(engine.Settings().LockFileName);
  TDataSession &session = CreateSession(engine);
  session.SetStrictChangeDetection(true);
  TDataCursor cursor(OpenDirectory(session, "", dir.File("")));
  cursor.SetTableName("t");
  cursor.Open();
  const auto count = [&] {
    std::vector<std::uint8_t> image(cursor.RecordSize());
    std::int32_t records = 0;
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      ++records;
    }
    return records;
  };
  ASSERT_EQ(count(), 20);

  // Killed after the journal (its entries, then its sealed header) and three writes of
  // the table: the data file already holds the record's new image and header.
  const pid_t child = ::fork();
  if (child == 0) {
    KillAfterOSCall(TOSCall::Write, 5);
    ::_exit(Tool({"delete", table, "--recno", "4"}).Status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(std::filesystem::exists(table + ".jnl"));
  ASSERT_NE(testing::ReadBytes(table + ".dat"), dataBefore);

  EXPECT_EQ(count(), 20);
  EXPECT_FALSE(std::filesystem::exists(table + ".jnl"));
  EXPECT_EQ(testing::ReadBytes(table + ".dat"), dataBefore);
  cursor.Close();
  EXPECT_EQ(Tool({"dump", table}).Out, before);
  EXPECT_EQ(Tool({"verify", table}).Status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TableCrash,
    ::testing::Values(TWorkload{"LoadInTransaction", {"load"}, testing::CrashRecords(1000, 16)},
                      TWorkload{"LoadRecordByRecord", {"load", "--no-transaction"}, testing::CrashRecords(1000, 3), true},
                      TWorkload{"UpdateKeyAndBlob",
                                {"update", "--recno", "17"},
                                R"({"Name": "renamed", "Body": ")" + std::string(1400, 'x') + "\"}"},
                      TWorkload{"Delete", {"delete", "--recno", "23"}, {}},
                      TWorkload{"LoadInTransactionForced", {"load", "--force-flush"}, testing::CrashRecords(1000, 12)},
                      TWorkload{"UpdateKeyAndBlobForced",
                                {"update", "--recno", "17", "--force-flush"},
                                R"({"Name": "renamed", "Body": ")" + std::string(1400, 'x') + "\"}"}),
    [](const ::testing::TestParamInfo<TWorkload> &info) { return std::string(info.param.Name); });

} // namespace
} // namespace nexora
