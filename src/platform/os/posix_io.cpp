#include "platform/os/posix_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/os/power_loss_seam.h"

namespace nexora {
namespace {

struct TPendingFault {
  int Remaining = 0; // calls left until the fault fires; 0 when none is pending
  int ErrorNumber = 0;
  int KillRemaining = 0; // calls left until the process is killed after one; 0 when none
};

// Guards faults: arming, clearing and counting down injected faults.
std::mutex faultLock;
// One per kind of call; Unlink is the last kind.
std::array<TPendingFault, static_cast<std::size_t>(TOSCall::Unlink) + 1> faults;
// Whether any fault is set, so that calls made without one never take the lock.
std::atomic<bool> anyFault{false};

void UpdateAnyFault() {
  anyFault.store(std::any_of(faults.begin(), faults.end(),
                             [](const TPendingFault &f) { return f.Remaining > 0 || f.KillRemaining > 0; }),
                 std::memory_order_release);
}

TPendingFault &FaultOf(TOSCall call) { return faults[static_cast<std::size_t>(call)]; }

// True when this call is the one chosen to fail; errno is set then.
bool FaultFires(TOSCall call) {
  if (!anyFault.load(std::memory_order_acquire)) {
    return false;
  }
  std::lock_guard lock(faultLock);
  TPendingFault &fault = FaultOf(call);
  if (fault.Remaining == 0 || --fault.Remaining > 0) {
    return false;
  }
  UpdateAnyFault();
  errno = fault.ErrorNumber;
  return true;
}

// Called after a call of that kind reached the system: kills the process when it was the
// one chosen. errno is kept for the caller.
void AfterCall(TOSCall call) {
  if (!anyFault.load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard lock(faultLock);
  TPendingFault &fault = FaultOf(call);
  if (fault.KillRemaining == 0 || --fault.KillRemaining > 0) {
    return;
  }
  ::kill(::getpid(), SIGKILL);
}

// Passes the result of a system call through AfterCall.
template <typename TResult> TResult Counted(TOSCall call, TResult result) {
  const int savedErrno = errno;
  AfterCall(call);
  errno = savedErrno;
  return result;
}

} // namespace

void InjectOSFault(TOSCall call, int nth, int errorNumber) {
  std::lock_guard lock(faultLock);
  TPendingFault &fault = FaultOf(call);
  fault.Remaining = nth > 0 ? nth : 0;
  fault.ErrorNumber = errorNumber;
  UpdateAnyFault();
}

void KillAfterOSCall(TOSCall call, int nth) {
  std::lock_guard lock(faultLock);
  FaultOf(call).KillRemaining = nth > 0 ? nth : 0;
  UpdateAnyFault();
}

bool OSFaultPending(TOSCall call) {
  std::lock_guard lock(faultLock);
  return FaultOf(call).Remaining > 0;
}

void ClearOSFaults() {
  std::lock_guard lock(faultLock);
  faults = {};
  UpdateAnyFault();
}

int PosixOpen(const std::string &path, int flags, mode_t mode) {
  if (FaultFires(TOSCall::Open)) {
    return -1;
  }
  struct stat status {};
  const bool existed = power_loss::Running() && ::lstat(path.c_str(), &status) == 0;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    power_loss::Opened(fd, path, flags, existed);
  }
  return Counted(TOSCall::Open, fd);
}

int PosixClose(int fd) {
  power_loss::Closed(fd);
  return ::close(fd);
}

int PosixStat(const std::string &path, struct stat &status) { return ::stat(path.c_str(), &status); }

int PosixFstat(int fd, struct stat &status) { return ::fstat(fd, &status); }

namespace {

// Repeats a positioned transfer until `wanted` bytes have moved: transfer(done) moves the
// part from `done` on. A call moving nothing ends a read at the end of the file and fails
// a write (EIO); EINTR is retried. The bytes moved, or -1.
template <typename Transfer> ssize_t TransferAll(std::size_t wanted, bool isWrite, Transfer transfer) {
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t moved = transfer(done);
    if (moved < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (moved == 0) {
      if (isWrite) {
        errno = EIO;
        return -1;
      }
      break;
    }
    done += static_cast<std::size_t>(moved);
  }
  return static_cast<ssize_t>(done);
}

} // namespace

ssize_t PosixPread(int fd, void *buffer, std::size_t count, off_t offset) {
  if (FaultFires(TOSCall::Read)) {
    return -1;
  }
  auto *bytes = static_cast<char *>(buffer);
  return Counted(TOSCall::Read, TransferAll(count, false, [&](std::size_t done) {
                   return ::pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
                 }));
}

ssize_t PosixPwrite(int fd, const void *buffer, std::size_t count, off_t offset) {
  if (FaultFires(TOSCall::Write)) {
    return -1;
  }
  const auto *bytes = static_cast<const char *>(buffer);
  const ssize_t written = TransferAll(count, true, [&](std::size_t done) {
    return ::pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
  });
  if (written >= 0) {
    power_loss::Written(fd, buffer, static_cast<std::size_t>(written), offset);
  }
  return Counted(TOSCall::Write, written);
}

int PosixFtruncate(int fd, off_t length) {
  if (FaultFires(TOSCall::Write)) {
    return -1;
  }
  const int result = ::ftruncate(fd, length);
  if (result == 0) {
    power_loss::Truncated(fd, length);
  }
  return Counted(TOSCall::Write, result);
}

int PosixFsync(int fd) {
  if (FaultFires(TOSCall::Sync)) {
    return -1;
  }
  power_loss::BeforeSync();
  const int result = ::fsync(fd);
  if (result == 0) {
    power_loss::FileSynced(fd);
  }
  return Counted(TOSCall::Sync, result);
}

int PosixSyncDirectory(const std::string &path) {
  if (FaultFires(TOSCall::Sync)) {
    return -1;
  }
  const int fd = PosixOpen(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  power_loss::BeforeSync();
  const int result = ::fsync(fd);
  const int savedErrno = errno;
  ::close(fd);
  if (result == 0) {
    power_loss::DirectorySynced(path);
  }
  errno = savedErrno;
  return Counted(TOSCall::Sync, result);
}

namespace {

// rename(2) that refuses to replace an existing destination.
int RenameWithoutReplacing(const std::string &from, const std::string &to) {
  const int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result == 0 || (errno != EINVAL && errno != ENOSYS)) {
    return result;
  }
  // The file system cannot refuse a replacement itself: check first.
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

} // namespace

int PosixRename(const std::string &from, const std::string &to) {
  if (FaultFires(TOSCall::Rename)) {
    return -1;
  }
  const int result = RenameWithoutReplacing(from, to);
  if (result == 0) {
    power_loss::Renamed(from, to);
  }
  return Counted(TOSCall::Rename, result);
}

int PosixUnlink(const std::string &path) {
  if (FaultFires(TOSCall::Unlink)) {
    return -1;
  }
  const int result = ::unlink(path.c_str());
  if (result == 0) {
    power_loss::Unlinked(path);
  }
  return Counted(TOSCall::Unlink, result);
}

int PosixFlock(int fd, int operation) {
  if (FaultFires(TOSCall::Lock)) {
    return -1;
  }
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result < 0 && errno == EINTR);
  return Counted(TOSCall::Lock, result);
}

int PosixLockRange(int fd, short type, off_t start, off_t length) {
  if (FaultFires(TOSCall::Lock)) {
    return -1;
  }
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return Counted(TOSCall::Lock, ::fcntl(fd, F_OFD_SETLK, &range));
}

} // namespace nexora
