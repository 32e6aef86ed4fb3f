// A journal a killed writer left, then damaged, never lets a table open silently half
// changed: `nexora-table dump`, run as a process, finds the table as before the write-out
// (the journal was whole and is played back), or as after it (no journal), or refuses it
// with error 8966 naming the journal, which stays exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "cli/tool_process_support.h"
#include "cli/tool_run_support.h"
#include "platform/os/posix_io.h"
#include "storage/cache/journal_format.h"
#include "storage/cache/journal_image.h"
#include "crash/crash_table.h"
#include "storage/file_test_support.h"

namespace nexora {
namespace {

using testing::TBytes;
using testing::Tool;
using testing::TTempDir;

const std::string Schema = testing::CrashSchema(256);

const std::vector<std::string> Update = {"update", "", "--recno", "7"};
const std::string UpdateInput = R"({"Name": "renamed", "Body": ")" + std::string(1400, 'x') + "\"}";

// nexora-table run as a process of its own: exit status, standard output and error.
testing::TRun RunTool(const TTempDir &dir, const std::vector<std::string> &arguments) {
  testing::TProcessRun run = testing::RunProcess(NEXORA_TABLE_TOOL, arguments, "/dev/null", dir.File("run"));
  return {run.Status, std::move(run.Out), std::move(run.Err)};
}

// The table's files and journals at one moment: absent ones are absent again on Restore.
class TTableImage {
public:
  TTableImage(const TTempDir &dir, const std::string &name) {
    for (const std::string_view extension :
         {std::string_view(".dat"), std::string_view(".idx"), std::string_view(".blb"), journal::Extension,
          journal::UnsealedExtension}) {
      const std::string path = dir.File(name + std::string(extension));
      files_[path] = std::filesystem::exists(path) ? std::optional(testing::ReadBytes(path)) : std::nullopt;
    }
  }
  void Restore() const {
    for (const auto &[path, bytes] : files_) {
      std::filesystem::remove_all(path);
      if (bytes) {
        testing::WriteBytes(path, *bytes);
      }
    }
  }

private:
  std::map<std::string, std::optional<TBytes>> files_;
};

// Where a run ends.
enum class TOutcome { Old, New, NamedError };

const char *OutcomeName(TOutcome outcome) {
  switch (outcome) {
  case TOutcome::Old:
    return "old table";
  case TOutcome::New:
    return "new table";
  case TOutcome::NamedError:
    return "named error";
  }
  return "";
}

// The sealed part of a journal: its sealed length and where each entry begins.
struct TSealedPart {
  std::size_t SealedLength = 0;
  std::vector<std::size_t> EntryStarts;
};

TSealedPart ReadSealedPart(const TBytes &bytes) {
  TSealedPart part;
  const std::optional<journal::THeader> header = journal::ParseHeader(bytes.data());
  if (!header) {
    return part;
  }
  part.SealedLength = static_cast<std::size_t>(header->SealedLength);
  for (std::size_t at = journal::HeaderSize; at < part.SealedLength;
       at += journal::EntrySize(journal::LoadEntryHead(bytes.data() + at).Length)) {
    part.EntryStarts.push_back(at);
  }
  return part;
}

// One damage done to the journal a killed writer left, and where it must end.
struct TDamage {
  const char *Name;
  // Changes the fullest journal's bytes; nullptr: the journal is replaced by a directory.
  std::function<void(TBytes &, const TSealedPart &)> Change;
  TOutcome Expected;
};

void Flip(TBytes &bytes, std::size_t at) { bytes.at(at) ^= 0x10; }

const std::vector<TDamage> &Damages() {
  static const std::vector<TDamage> damages = {
      {"intact", [](TBytes &, const TSealedPart &) {}, TOutcome::Old},
      {"zeroed", [](TBytes &bytes, const TSealedPart &) { std::fill(bytes.begin(), bytes.end(), 0); },
       TOutcome::NamedError},
      {"emptied", [](TBytes &bytes, const TSealedPart &) { bytes.clear(); }, TOutcome::NamedError},
      {"cut inside the header", [](TBytes &bytes, const TSealedPart &) { bytes.resize(journal::HeaderSize / 2); },
       TOutcome::NamedError},
      {"cut inside the first entry",
       [](TBytes &bytes, const TSealedPart &part) { bytes.resize(part.EntryStarts.at(0) + 20); }, TOutcome::NamedError},
      {"cut at the last entry's start",
       [](TBytes &bytes, const TSealedPart &part) { bytes.resize(part.EntryStarts.back()); }, TOutcome::NamedError},
      {"cut at the second entry's start",
       [](TBytes &bytes, const TSealedPart &part) { bytes.resize(part.EntryStarts.at(1)); }, TOutcome::NamedError},
      {"cut one byte short of the sealed end",
       [](TBytes &bytes, const TSealedPart &part) { bytes.resize(part.SealedLength - 1); }, TOutcome::NamedError},
      {"header salt flipped", [](TBytes &bytes, const TSealedPart &) { Flip(bytes, journal::SaltOffset); },
       TOutcome::NamedError},
      {"header old size flipped", [](TBytes &bytes, const TSealedPart &) { Flip(bytes, journal::OldSizesOffset + 8); },
       TOutcome::NamedError},
      {"sealed length flipped", [](TBytes &bytes, const TSealedPart &) { Flip(bytes, journal::SealedLengthOffset); },
       TOutcome::NamedError},
      {"sealed digest flipped", [](TBytes &bytes, const TSealedPart &) { Flip(bytes, journal::SealedDigestOffset); },
       TOutcome::NamedError},
      {"first entry's saved bytes flipped",
       [](TBytes &bytes, const TSealedPart &part) { Flip(bytes, part.EntryStarts.at(0) + journal::EntryHeaderSize); },
       TOutcome::NamedError},
      {"last entry's offset flipped",
       [](TBytes &bytes, const TSealedPart &part) {
         Flip(bytes, part.EntryStarts.back() + journal::EntryFileOffsetOffset);
       },
       TOutcome::NamedError},
      {"last entry's digest flipped",
       [](TBytes &bytes, const TSealedPart &part) { Flip(bytes, part.SealedLength - 1); }, TOutcome::NamedError},
      {"garbage after the sealed end", [](TBytes &bytes, const TSealedPart &) { bytes.insert(bytes.end(), 300, 0xa5); },
       TOutcome::Old},
      {"a directory in its place", nullptr, TOutcome::NamedError},
  };
  return damages;
}

class JournalDamage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new TTempDir;
    std::ofstream(dir_->File("schema.json")) << Schema;
    ASSERT_EQ(Tool({"create", Table(), "--schema", dir_->File("schema.json")}).Status, 0);
    ASSERT_EQ(Tool({"load", Table()}, testing::CrashRecords(1, 24)).Status, 0);
    base_ = new TTableImage(*dir_, "t");
    oldDump_ = new std::string(Dump());
    ASSERT_EQ(RunUpdate().Status, 0);
    newDump_ = new std::string(Dump());
    finished_ = new TTableImage(*dir_, "t");
    ASSERT_NE(*oldDump_, *newDump_);

    // The update killed after its 1st, 2nd, ... write until it runs to its end: the last
    // kill that leaves a journal leaves the fullest one, every table write done; the
    // first that leaves only an unsealed journal stops it before its seal.
    for (int n = 1;; ++n) {
      base_->Restore();
      const pid_t child = ::fork();
      if (child == 0) {
        KillAfterOSCall(TOSCall::Write, n);
        ::_exit(RunUpdate().Status);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      if (WIFEXITED(status)) {
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;
      ++kills_;
      if (std::filesystem::exists(JournalName())) {
        delete fullest_;
        fullest_ = new TTableImage(*dir_, "t");
      } else if (unsealed_ == nullptr && std::filesystem::exists(UnsealedName())) {
        unsealed_ = new TTableImage(*dir_, "t");
      }
    }
    ASSERT_NE(fullest_, nullptr);
    fullest_->Restore();
    fullestJournal_ = new TBytes(testing::ReadBytes(JournalName()));
    ASSERT_GE(ReadSealedPart(*fullestJournal_).EntryStarts.size(), 3U);
  }
  static void TearDownTestSuite() {
    for (TTableImage *image : {base_, finished_, fullest_, unsealed_}) {
      delete image;
    }
    delete oldDump_;
    delete newDump_;
    delete fullestJournal_;
    delete dir_;
  }

  static std::string Table() { return dir_->File("t"); }
  static std::string JournalName() { return Table() + std::string(journal::Extension); }
  static std::string UnsealedName() { return Table() + std::string(journal::UnsealedExtension); }
  static testing::TRun RunUpdate() {
    std::vector<std::string> arguments = Update;
    arguments[1] = Table();
    return Tool(arguments, UpdateInput);
  }
  static std::string Dump() { return Tool({"dump", Table()}).Out; }

  // Runs dump and info as processes on the table as it is now: the outcome they agree
  // on, checked in full (a table that opens verifies clean and has no journal left; a
  // refusal names the journal and keeps it as it was).
  TOutcome Open(const std::string &what) {
    const bool journalWasFile = std::filesystem::is_regular_file(JournalName());
    const TBytes journalBefore = journalWasFile ? testing::ReadBytes(JournalName()) : TBytes{};
    const testing::TRun dump = RunTool(*dir_, {"dump", Table()});
    const testing::TRun info = RunTool(*dir_, {"info", Table()});
    if (dump.Status != 0) {
      EXPECT_EQ(dump.Status, 1) << what << ": " << dump.Err;
      for (const testing::TRun &run : {dump, info}) {
        EXPECT_EQ(run.Status, 1) << what;
        EXPECT_NE(run.Err.find("8966"), std::string::npos) << what << ": " << run.Err;
        EXPECT_NE(run.Err.find(JournalName()), std::string::npos) << what << ": " << run.Err;
        EXPECT_NE(run.Err.find("recover TABLE --discard-journal"), std::string::npos) << what << ": " << run.Err;
      }
      EXPECT_TRUE(std::filesystem::exists(JournalName())) << what;
      if (journalWasFile) {
        EXPECT_EQ(testing::ReadBytes(JournalName()), journalBefore) << what;
      }
      return TOutcome::NamedError;
    }
    EXPECT_EQ(info.Status, 0) << what << ": " << info.Err;
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << what;
    EXPECT_FALSE(std::filesystem::exists(UnsealedName())) << what;
    const testing::TRun verify = RunTool(*dir_, {"verify", Table()});
    EXPECT_EQ(verify.Status, 0) << what << ": " << verify.Out << verify.Err;
    if (dump.Out == *oldDump_) {
      return TOutcome::Old;
    }
    EXPECT_EQ(dump.Out, *newDump_) << what << ": the table holds neither the records before nor after";
    return TOutcome::New;
  }

  static TTempDir *dir_;
  static TTableImage *base_;
  static TTableImage *finished_;
  static TTableImage *fullest_;
  static TTableImage *unsealed_;
  static std::string *oldDump_;
  static std::string *newDump_;
  static TBytes *fullestJournal_;
  static int kills_;
};

TTempDir *JournalDamage::dir_ = nullptr;
TTableImage *JournalDamage::base_ = nullptr;
TTableImage *JournalDamage::finished_ = nullptr;
TTableImage *JournalDamage::fullest_ = nullptr;
TTableImage *JournalDamage::unsealed_ = nullptr;
std::string *JournalDamage::oldDump_ = nullptr;
std::string *JournalDamage::newDump_ = nullptr;
TBytes *JournalDamage::fullestJournal_ = nullptr;
int JournalDamage::kills_ = 0;

TEST_F(JournalDamage, EachDamagedJournalEndsInTheOldTableOrTheNamedError) {
  std::map<TOutcome, int> outcomes;
  const TSealedPart part = ReadSealedPart(*fullestJournal_);
  for (const TDamage &damage : Damages()) {
    fullest_->Restore();
    if (damage.Change) {
      TBytes bytes = *fullestJournal_;
      damage.Change(bytes, part);
      if (damage.Expected != TOutcome::Old) {
        ASSERT_NE(bytes, *fullestJournal_) << damage.Name;
      }
      testing::WriteBytes(JournalName(), bytes);
    } else {
      std::filesystem::remove(JournalName());
      std::filesystem::create_directory(JournalName());
    }
    const TOutcome outcome = Open(damage.Name);
    EXPECT_EQ(outcome, damage.Expected) << damage.Name << ": " << OutcomeName(outcome);
    ++outcomes[outcome];
    ASSERT_FALSE(HasFailure()) << damage.Name;
  }
  // No journal: the write-out ran to its end.
  finished_->Restore();
  const TOutcome finished = Open("run to its end");
  EXPECT_EQ(finished, TOutcome::New);
  ++outcomes[finished];
  std::cout << kills_ << " kills; " << Damages().size() + 1 << " journal states: ";
  for (const auto &[outcome, count] : outcomes) {
    std::cout << count << " " << OutcomeName(outcome) << "; ";
  }
  std::cout << "\n";
}

// A writer killed after writing its first entries under the unsealed name had not touched
// the table: the next opener drops that journal and finds the old table.
TEST_F(JournalDamage, AnUnsealedJournalLeftByAKillIsDroppedAndTheTableIsOld) {
  ASSERT_NE(unsealed_, nullptr) << "no kill left an unsealed journal";
  unsealed_->Restore();
  ASSERT_FALSE(std::filesystem::exists(JournalName()));
  EXPECT_EQ(Open("unsealed journal"), TOutcome::Old);
}

// The damaged journal stays until a user discards it knowingly: recover refuses it as the
// opener does, recover --discard-journal deletes it and warns, and the table then opens
// holding what the killed writer left, to be checked with verify.
TEST_F(JournalDamage, RecoverRefusesADamagedJournalUntilItIsDiscarded) {
  fullest_->Restore();
  TBytes bytes = *fullestJournal_;
  Flip(bytes, journal::SealedDigestOffset);
  testing::WriteBytes(JournalName(), bytes);

  const testing::TRun refused = RunTool(*dir_, {"recover", Table()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("8966"), std::string::npos) << refused.Err;
  EXPECT_EQ(testing::ReadBytes(JournalName()), bytes);

  const testing::TRun discarded = RunTool(*dir_, {"recover", Table(), "--discard-journal"});
  EXPECT_EQ(discarded.Status, 0) << discarded.Err;
  EXPECT_NE(discarded.Out.find("damaged journal " + JournalName()), std::string::npos) << discarded.Out;
  EXPECT_NE(discarded.Out.find("half-applied change"), std::string::npos) << discarded.Out;
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  // The writer was killed after its last write: the table holds the whole new change.
  const testing::TRun dump = RunTool(*dir_, {"dump", Table()});
  EXPECT_EQ(dump.Status, 0) << dump.Err;
  EXPECT_EQ(dump.Out, *newDump_);

  const testing::TRun nothing = RunTool(*dir_, {"recover", Table()});
  EXPECT_EQ(nothing.Status, 0);
  EXPECT_EQ(nothing.Out, "no journal: the table is in its ordinary state\n");
}

// recover plays a whole journal back and says so; an unsealed one it drops.
TEST_F(JournalDamage, RecoverReplaysAWholeJournalAndDropsAnUnsealedOne) {
  fullest_->Restore();
  const testing::TRun replayed = RunTool(*dir_, {"recover", Table()});
  EXPECT_EQ(replayed.Status, 0) << replayed.Err;
  EXPECT_EQ(replayed.Out, "journal " + JournalName() + " replayed: the table is as before the interrupted write-out\n");
  EXPECT_EQ(Open("after recover"), TOutcome::Old);

  ASSERT_NE(unsealed_, nullptr);
  unsealed_->Restore();
  const testing::TRun dropped = RunTool(*dir_, {"recover", Table()});
  EXPECT_EQ(dropped.Status, 0) << dropped.Err;
  EXPECT_NE(dropped.Out.find("unsealed journal " + UnsealedName() + " dropped"), std::string::npos) << dropped.Out;
  EXPECT_FALSE(std::filesystem::exists(UnsealedName()));
}

// While another process has the table open, recover touches nothing.
TEST_F(JournalDamage, RecoverRefusesATableInUse) {
  fullest_->Restore();
  TBytes bytes = *fullestJournal_;
  Flip(bytes, journal::SaltOffset);
  testing::WriteBytes(JournalName(), bytes);
  testing::TChildProcess user([&](testing::TChildProcess &self) {
    // Holds the data file open as every opener does (shared), then waits.
    const int fd = ::open((Table() + ".dat").c_str(), O_RDONLY);
    ::flock(fd, LOCK_SH);
    self.Signal();
    self.Wait();
    ::close(fd);
    return 0;
  });
  ASSERT_TRUE(user.Wait());
  const testing::TRun refused = RunTool(*dir_, {"recover", Table(), "--discard-journal"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("11013"), std::string::npos) << refused.Err;
  EXPECT_EQ(testing::ReadBytes(JournalName()), bytes);
  user.Signal();
  ASSERT_EQ(user.Join(), 0);
}

} // namespace
} // namespace nexora
