#include "platform/os/power_loss.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/os/power_loss_seam.h"

namespace nexora {
namespace {

namespace fs = std::filesystem;

// The running simulation.
struct TSimulation {
  TPowerLossPlan Plan;
  fs::path Directory; // absolute, normal, without a trailing separator
  TDurabilityModel Model;
  // The open descriptors of modelled files.
  std::unordered_map<int, TDurabilityModel::TFileId> Files;
  int Syncs = 0;
};

// Guards simulation: every recording, the sync count and the machine's stop.
std::mutex simulationLock;
std::optional<TSimulation> simulation;
// Whether a simulation runs, so that the seam's calls without one never take the lock.
std::atomic<bool> running{false};

fs::path Normal(const std::string &path) {
  fs::path normal = fs::absolute(path).lexically_normal();
  if (!normal.has_filename()) {
    normal = normal.parent_path();
  }
  return normal;
}

// The name within the simulated directory, or none for a path elsewhere.
std::optional<std::string> NameIn(const TSimulation &running, const std::string &path) {
  const fs::path normal = Normal(path);
  if (normal.parent_path() != running.Directory) {
    return std::nullopt;
  }
  return normal.filename().string();
}

TFileImage ReadImage(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return TFileImage(std::istreambuf_iterator<char>(in), {});
}

// Writes image over the file at path with plain system calls, past the seam. Failure
// leaves nothing to report to: the machine is stopping.
void WriteImage(const fs::path &path, const TFileImage &image) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return;
  }
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t moved = ::write(fd, image.data() + done, image.size() - done);
    if (moved <= 0) {
      break;
    }
    done += static_cast<std::size_t>(moved);
  }
  ::close(fd);
}

[[noreturn]] void StopMachine(const TSimulation &stopping) {
  const std::map<std::string, TFileImage> images =
      stopping.Model.AfterPowerLoss(stopping.Plan.Fate, stopping.Plan.Seed);
  std::error_code ignored;
  for (const fs::directory_entry &entry : fs::directory_iterator(stopping.Directory, ignored)) {
    if (entry.is_regular_file(ignored) && !images.contains(entry.path().filename().string())) {
      fs::remove(entry.path(), ignored);
    }
  }
  for (const auto &[name, image] : images) {
    const fs::path path = stopping.Directory / name;
    if (!fs::exists(path, ignored) || ReadImage(path) != image) {
      WriteImage(path, image);
    }
  }
  ::kill(::getpid(), SIGKILL);
  ::_exit(128 + SIGKILL); // not reached: SIGKILL cannot be caught
}

} // namespace

void StartPowerLossSimulation(const TPowerLossPlan &plan) {
  TSimulation started{plan, Normal(plan.Directory), {}, {}, 0};
  for (const fs::directory_entry &entry : fs::directory_iterator(started.Directory)) {
    if (entry.is_regular_file()) {
      started.Model.AddDurableFile(entry.path().filename().string(), ReadImage(entry.path()));
    }
  }
  std::lock_guard lock(simulationLock);
  simulation = std::move(started);
  running.store(true, std::memory_order_release);
}

void StopPowerLossSimulation() {
  std::lock_guard lock(simulationLock);
  running.store(false, std::memory_order_release);
  simulation.reset();
}

int PowerLossSyncCount() {
  std::lock_guard lock(simulationLock);
  return simulation ? simulation->Syncs : 0;
}

void PowerLossNow() {
  std::lock_guard lock(simulationLock);
  if (!simulation) {
    // Nothing recorded: the files stay as the system has them.
    ::kill(::getpid(), SIGKILL);
  }
  StopMachine(*simulation);
}

namespace power_loss {
namespace {

// Runs record on the simulation under its lock, when one runs.
template <typename Record> void WithSimulation(Record record) {
  if (!running.load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard lock(simulationLock);
  if (simulation) {
    record(*simulation);
  }
}

// Runs record with the model's file behind fd, when fd is one of a modelled file.
template <typename Record> void WithFile(int fd, Record record) {
  WithSimulation([&](TSimulation &running) {
    const auto found = running.Files.find(fd);
    if (found != running.Files.end()) {
      record(running.Model, found->second);
    }
  });
}

} // namespace

bool Running() { return running.load(std::memory_order_acquire); }

void Opened(int fd, const std::string &path, int flags, bool existed) {
  if ((flags & (O_DIRECTORY | O_TMPFILE)) != 0) {
    return;
  }
  WithSimulation([&](TSimulation &running) {
    const std::optional<std::string> name = NameIn(running, path);
    if (!name) {
      return;
    }
    std::optional<TDurabilityModel::TFileId> file = running.Model.Find(*name);
    if (!file) {
      // Made by another process since the start: durable as it is; else made by this call.
      file = existed ? running.Model.AddDurableFile(*name, ReadImage(Normal(path))) : running.Model.Create(*name);
    }
    if ((flags & O_TRUNC) != 0) {
      running.Model.Truncate(*file, 0);
    }
    running.Files[fd] = *file;
  });
}

void Closed(int fd) {
  WithSimulation([&](TSimulation &running) { running.Files.erase(fd); });
}

void Written(int fd, const void *bytes, std::size_t length, off_t offset) {
  WithFile(fd, [&](TDurabilityModel &model, TDurabilityModel::TFileId file) {
    model.Write(file, offset, static_cast<const std::uint8_t *>(bytes), length);
  });
}

void Truncated(int fd, off_t length) {
  WithFile(fd, [&](TDurabilityModel &model, TDurabilityModel::TFileId file) { model.Truncate(file, length); });
}

void BeforeSync() {
  WithSimulation([&](TSimulation &running) {
    if (++running.Syncs == running.Plan.AtSync) {
      StopMachine(running);
    }
  });
}

void FileSynced(int fd) {
  WithFile(fd, [&](TDurabilityModel &model, TDurabilityModel::TFileId file) { model.SyncFile(file); });
}

void DirectorySynced(const std::string &path) {
  WithSimulation([&](TSimulation &running) {
    if (Normal(path) == running.Directory) {
      running.Model.SyncDirectory();
    }
  });
}

void Renamed(const std::string &from, const std::string &to) {
  WithSimulation([&](TSimulation &running) {
    const std::optional<std::string> fromName = NameIn(running, from);
    const std::optional<std::string> toName = NameIn(running, to);
    if (fromName && toName) {
      running.Model.Rename(*fromName, *toName);
    } else if (fromName) {
      running.Model.Unlink(*fromName);
    } else if (toName) {
      running.Model.Create(*toName, ReadImage(Normal(to)));
    }
  });
}

void Unlinked(const std::string &path) {
  WithSimulation([&](TSimulation &running) {
    if (const std::optional<std::string> name = NameIn(running, path)) {
      running.Model.Unlink(*name);
    }
  });
}

} // namespace power_loss
} // namespace nexora
