// The durability model and the power-loss simulator over real files: what a machine that
// stops keeps of what was synced and of what was not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/os/posix_io.h"
#include "platform/os/power_loss.h"
#include "platform/os/power_loss_model.h"

namespace nexora {
namespace {

using TImages = std::map<std::string, TFileImage>;

TFileImage Text(const std::string &text) { return TFileImage(text.begin(), text.end()); }

void Write(TDurabilityModel &model, TDurabilityModel::TFileId file, std::int64_t offset, const std::string &text) {
  model.Write(file, offset, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// A history of changes to a directory, and what the disk holds when all unsynced changes
// are dropped and when all are kept.
struct THistoryCase {
  const char *Name;
  std::function<void(TDurabilityModel &)> History;
  TImages Dropped;
  TImages Kept;
};

class DurabilityModelHistory : public ::testing::TestWithParam<THistoryCase> {};

TEST_P(DurabilityModelHistory, DropAndKeepGiveTheDurableAndTheLatestState) {
  TDurabilityModel model;
  GetParam().History(model);
  EXPECT_EQ(model.AfterPowerLoss(TPowerLossFate::DropUnsynced, 0), GetParam().Dropped);
  EXPECT_EQ(model.AfterPowerLoss(TPowerLossFate::KeepUnsynced, 0), GetParam().Kept);
}

INSTANTIATE_TEST_SUITE_P(
    Histories, DurabilityModelHistory,
    ::testing::Values(
        THistoryCase{"UnsyncedWriteIsLost",
                     [](TDurabilityModel &m) { Write(m, m.AddDurableFile("a", Text("old!")), 1, "XY"); },
                     {{"a", Text("old!")}},
                     {{"a", Text("oXY!")}}},
        THistoryCase{"SyncedWriteStaysLaterOneIsLost",
                     [](TDurabilityModel &m) {
                       const auto a = m.AddDurableFile("a", Text("old!"));
                       Write(m, a, 4, "-more");
                       m.SyncFile(a);
                       m.Truncate(a, 2);
                     },
                     {{"a", Text("old!-more")}},
                     {{"a", Text("ol")}}},
        THistoryCase{"SyncOfOneFileLeavesAnother",
                     [](TDurabilityModel &m) {
                       const auto a = m.AddDurableFile("a", Text("aaaa"));
                       const auto b = m.AddDurableFile("b", Text("bbbb"));
                       Write(m, a, 0, "A");
                       Write(m, b, 0, "B");
                       m.SyncFile(b);
                     },
                     {{"a", Text("aaaa")}, {"b", Text("Bbbb")}},
                     {{"a", Text("Aaaa")}, {"b", Text("Bbbb")}}},
        THistoryCase{"SyncedNewFileWithoutDirectorySyncIsLost",
                     [](TDurabilityModel &m) {
                       const auto n = m.Create("new");
                       Write(m, n, 0, "data");
                       m.SyncFile(n);
                     },
                     {},
                     {{"new", Text("data")}}},
        THistoryCase{"DirectorySyncKeepsTheEntryNotUnsyncedData",
                     [](TDurabilityModel &m) {
                       const auto n = m.Create("new");
                       m.SyncDirectory();
                       Write(m, n, 0, "data");
                     },
                     {{"new", {}}},
                     {{"new", Text("data")}}},
        THistoryCase{"RenameAndUnlinkNeedTheDirectorySync",
                     [](TDurabilityModel &m) {
                       m.AddDurableFile("gone", Text("g"));
                       m.AddDurableFile("tmp", Text("t"));
                       m.Unlink("gone");
                       m.Rename("tmp", "final");
                     },
                     {{"gone", Text("g")}, {"tmp", Text("t")}},
                     {{"final", Text("t")}}},
        THistoryCase{"RenamedFileKeepsItsUnsyncedWrites",
                     [](TDurabilityModel &m) {
                       const auto t = m.AddDurableFile("tmp", Text("1234"));
                       m.Rename("tmp", "final");
                       m.SyncDirectory();
                       Write(m, t, 0, "x");
                     },
                     {{"final", Text("1234")}},
                     {{"final", Text("x234")}}}),
    [](const ::testing::TestParamInfo<THistoryCase> &info) { return std::string(info.param.Name); });

// A torn write keeps or loses whole sectors: each sector it covers is all old or all new,
// and over a few seeds both happen; torn directory changes keep a prefix of them.
TEST(DurabilityModel, TornWritesKeepWholeSectorsAndDirectoryChangesAPrefix) {
  TDurabilityModel model;
  const std::size_t sectors = 16;
  const auto file = model.AddDurableFile("a", TFileImage(sectors * SectorSize, 'o'));
  // From the middle of the first sector to the middle of the last.
  Write(model, file, SectorSize / 2, std::string((sectors - 1) * SectorSize, 'n'));
  for (const std::string name : {"c1", "c2", "c3"}) {
    model.Create(name);
  }
  int oldSectors = 0;
  int newSectors = 0;
  std::set<std::size_t> createdCounts;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const TImages images = model.AfterPowerLoss(TPowerLossFate::Torn, seed);
    const TFileImage &image = images.at("a");
    ASSERT_EQ(image.size(), sectors * SectorSize);
    for (std::size_t sector = 0; sector < sectors; ++sector) {
      const std::size_t from = sector * SectorSize + (sector == 0 ? SectorSize / 2 : 0);
      const std::size_t to = (sector + 1) * SectorSize - (sector == sectors - 1 ? SectorSize / 2 : 0);
      const auto first = image[from];
      for (std::size_t at = from; at < to; ++at) {
        ASSERT_EQ(image[at], first) << "seed " << seed << ", sector " << sector;
      }
      ++(first == 'o' ? oldSectors : newSectors);
    }
    const std::size_t created = images.contains("c1") + images.contains("c2") + images.contains("c3");
    EXPECT_EQ(images.contains("c1"), created >= 1);
    EXPECT_EQ(images.contains("c2"), created >= 2);
    createdCounts.insert(created);
  }
  EXPECT_GT(oldSectors, 0);
  EXPECT_GT(newSectors, 0);
  EXPECT_GT(createdCounts.size(), 2U);
}

// The simulator over the seam's calls in a child process: files made durable by fsync and
// directory syncs come back, the rest as the fate says, and the child dies at the chosen
// sync without making it.
class PowerLossSimulator : public ::testing::Test {
protected:
  PowerLossSimulator() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nexora-power-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
  }
  ~PowerLossSimulator() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string File(const std::string &name) const { return (dir_ / name).string(); }
  TImages Files() const {
    TImages files;
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = TFileImage(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  // In a child: "kept" (durable before), then "log" written and synced without its
  // directory entry being synced (sync 1), "kept" rewritten without a sync, "tmp" renamed
  // to "renamed" and the directory synced (sync 2), then "renamed" written and synced
  // (sync 3). Whether the child died by SIGKILL.
  bool RunChild(int atSync, TPowerLossFate fate) const {
    const pid_t child = ::fork();
    if (child == 0) {
      StartPowerLossSimulation({dir_.string(), atSync, fate, 7});
      const auto write = [](int fd, const std::string &text, off_t at) {
        return PosixPwrite(fd, text.data(), text.size(), at) == static_cast<ssize_t>(text.size());
      };
      const int log = PosixOpen(File("log"), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      const int kept = PosixOpen(File("kept"), O_RDWR | O_CLOEXEC);
      const bool done = log >= 0 && kept >= 0 && write(log, "entry", 0) && PosixFsync(log) == 0 &&
                        write(kept, "NEW", 0) && PosixRename(File("tmp"), File("renamed")) == 0 &&
                        PosixSyncDirectory(dir_.string()) == 0 && write(kept, "NEW", 0) &&
                        PosixFsync(kept) == 0;
      if (!done) {
        ::_exit(1);
      }
      PowerLossNow();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::filesystem::path dir_;
};

TEST_F(PowerLossSimulator, TheChildStopsAtTheChosenSyncAndTheDiskHoldsWhatWasDurable) {
  const TImages start = {{"kept", Text("old")}, {"tmp", Text("t")}};
  const struct {
    int AtSync;
    TPowerLossFate Fate;
    TImages Expected;
  } cases[] = {
      // Stopped at the first sync: nothing of the run is durable.
      {1, TPowerLossFate::DropUnsynced, start},
      {1, TPowerLossFate::KeepUnsynced, {{"kept", Text("old")}, {"log", Text("entry")}, {"tmp", Text("t")}}},
      // At the directory sync: the log's data is durable but not its name.
      {2, TPowerLossFate::DropUnsynced, start},
      {2, TPowerLossFate::KeepUnsynced,
       {{"kept", Text("NEW")}, {"log", Text("entry")}, {"renamed", Text("t")}}},
      // At the last sync: the names are durable, "kept" is not.
      {3, TPowerLossFate::DropUnsynced, {{"kept", Text("old")}, {"log", Text("entry")}, {"renamed", Text("t")}}},
      // After the run: everything synced.
      {4, TPowerLossFate::DropUnsynced, {{"kept", Text("NEW")}, {"log", Text("entry")}, {"renamed", Text("t")}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("sync " + std::to_string(c.AtSync) + ", fate " + std::to_string(static_cast<int>(c.Fate)));
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove(entry.path());
    }
    for (const auto &[name, bytes] : start) {
      std::ofstream(File(name), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(RunChild(c.AtSync, c.Fate));
    EXPECT_EQ(Files(), c.Expected);
  }
}

// Every kind of the seam's calls fails on its own, without reaching the system.
TEST_F(PowerLossSimulator, SyncRenameAndUnlinkFaultsFailTheCallOnly) {
  std::ofstream(File("a")) << "a";
  const int fd = PosixOpen(File("a"), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  InjectOSFault(TOSCall::Sync, 2, EIO);
  EXPECT_EQ(PosixFsync(fd), 0);
  EXPECT_EQ(PosixSyncDirectory(dir_.string()), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(PosixFsync(fd), 0);
  PosixClose(fd);
  InjectOSFault(TOSCall::Rename, 1, ENOSPC);
  EXPECT_EQ(PosixRename(File("a"), File("b")), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(std::filesystem::exists(File("a")));
  InjectOSFault(TOSCall::Unlink, 1, EIO);
  EXPECT_EQ(PosixUnlink(File("a")), -1);
  EXPECT_TRUE(std::filesystem::exists(File("a")));
  EXPECT_EQ(PosixUnlink(File("a")), 0);
  ClearOSFaults();
}

} // namespace
} // namespace nexora
