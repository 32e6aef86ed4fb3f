/*
 * Operates an operating-system file for TBaseFile, with one descriptor shared by every handle of
 * the process. CreateHandle and the first OpenHandle open that descriptor and take a whole-file
 * flock. Later OpenHandle calls only add a handle, and CloseHandle closes the descriptor when
 * OpenCount falls to zero. Read and Write transfer at the position PositionOf gives for the handle
 * and move it on with SetPosition. Failures map errno through the engine; open failures go through
 * FailOpen, so a descriptor that was half set up is closed.
 */
#include "storage/file/physical_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "engine/data_engine.h"
#include "platform/os/posix_io.h"

namespace nexora {
namespace {

// A mode with none of the three write bits, such as 0444 or 0555; OpenHandle opens such a file
// read-only and CreateHandle refuses to replace it.
bool HasNoWriteBit(const struct stat &status) { return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

} // namespace

TPhysicalFile::TPhysicalFile(TDataEngine &engine, std::string name) : TBaseFile(engine) { SetName(std::move(name)); }

TPhysicalFile::~TPhysicalFile() {
  if (fd_ >= 0) {
    PosixClose(fd_);
  }
}

// errno is mapped before the close, since close may change it; an fd of -1 skips the close.
std::int32_t TPhysicalFile::FailOpen(int fd) {
  const std::int32_t code = Engine().MapLastOSError();
  if (fd >= 0) {
    PosixClose(fd);
  }
  return -code;
}

std::int64_t TPhysicalFile::GetSize() {
  struct stat status {};
  if (PosixFstat(fd_, status) != 0) {
    Engine().MapLastOSError();
    return -1;
  }
  return status.st_size;
}

std::int32_t TPhysicalFile::CreateHandle() {
  struct stat status {};
  // An existing read-only file is refused with EACCES before the open, so O_CREAT and the
  // truncation never reach it.
  if (PosixStat(Name(), status) == 0 && HasNoWriteBit(status)) {
    errno = EACCES;
    return FailOpen(-1);
  }
  const int fd = PosixOpen(Name(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return FailOpen(fd);
  }
  if (PosixFlock(fd, LOCK_EX | LOCK_NB) != 0 || PosixFtruncate(fd, 0) != 0) {
    return FailOpen(fd);
  }
  fd_ = fd;
  SetReadOnly(false);
  // A file just created is writable, so any forced read-only state left from an earlier open is
  // cleared.
  forcedReadOnly_ = false;
  return TBaseFile::CreateHandle();
}

std::int32_t TPhysicalFile::OpenHandle() {
  // The new handle shares the descriptor and the flock taken by the first open; the file is not
  // stat'ed or locked again.
  if (fd_ >= 0) {
    return TBaseFile::OpenHandle();
  }
  forcedReadOnly_ = false;
  struct stat status {};
  if (PosixStat(Name(), status) != 0) {
    return FailOpen(-1);
  }
  if (HasNoWriteBit(status)) {
    SetReadOnly(true);
    forcedReadOnly_ = true;
  }
  int fd = PosixOpen(Name(), (ReadOnly() ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    // Only a read-write attempt refused for permission (EACCES) or on a read-only file system
    // (EROFS) is retried read-only; any other error, or a failure when read-only was already asked
    // for, is final.
    if (ReadOnly() || (errno != EACCES && errno != EROFS)) {
      return FailOpen(fd);
    }
    fd = PosixOpen(Name(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return FailOpen(fd);
    }
    SetReadOnly(true);
  }
  if (PosixFlock(fd, (Exclusive() ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return FailOpen(fd);
  }
  fd_ = fd;
  return TBaseFile::OpenHandle();
}

void TPhysicalFile::CloseHandle(std::int32_t id) {
  TBaseFile::CloseHandle(id);
  // The descriptor closes only after the base class has dropped the handle and no handle is left;
  // the close also drops the flock held on it.
  if (OpenCount() == 0 && fd_ >= 0) {
    PosixClose(fd_);
    fd_ = -1;
  }
}

std::int32_t TPhysicalFile::Rename(const std::string &newName) {
  if (PosixRename(Name(), newName) != 0) {
    return -static_cast<std::int32_t>(Engine().MapLastOSError());
  }
  return TBaseFile::Rename(newName);
}

std::int32_t TPhysicalFile::Delete() {
  if (PosixUnlink(Name()) != 0) {
    return -static_cast<std::int32_t>(Engine().MapLastOSError());
  }
  return 0;
}

std::int32_t TPhysicalFile::Read(std::int32_t id, void *buffer, std::int32_t count) {
  const std::optional<std::int64_t> position = PositionOf(id);
  if (!position) {
    return FailWith(EBADF);
  }
  if (count < 0) {
    return FailWith(EINVAL);
  }
  // pread leaves the descriptor's own offset alone, so handles sharing fd_ do not disturb each
  // other; at or past the end it returns 0 and the position stays.
  const ssize_t read = PosixPread(fd_, buffer, static_cast<std::size_t>(count), *position);
  if (read < 0) {
    Engine().MapLastOSError();
    return -1;
  }
  SetPosition(id, *position + read);
  return static_cast<std::int32_t>(read);
}

std::int32_t TPhysicalFile::Write(std::int32_t id, const void *buffer, std::int32_t count) {
  const std::optional<std::int64_t> position = PositionOf(id);
  if (!position) {
    return FailWith(EBADF);
  }
  if (count < 0) {
    return FailWith(EINVAL);
  }
  // A zero-byte write sets the file length to the handle's position: at position 100 the file
  // becomes 100 bytes long, cut or zero-extended, and the position does not move.
  if (count == 0) {
    if (PosixFtruncate(fd_, *position) != 0) {
      Engine().MapLastOSError();
      return -1;
    }
    return 0;
  }
  // A short write counts as a failure too, and the position is not advanced.
  if (PosixPwrite(fd_, buffer, static_cast<std::size_t>(count), *position) != count) {
    Engine().MapLastOSError();
    return -1;
  }
  SetPosition(id, *position + count);
  return count;
}

bool TPhysicalFile::Flush(std::int32_t) {
  if (PosixFsync(fd_) != 0) {
    Engine().MapLastOSError();
    return false;
  }
  return true;
}

bool TPhysicalFile::LockRegion(std::int64_t length, std::int64_t offset) {
  // The in-process table is checked first, so a range already held by a handle of this process is
  // refused without a system call.
  if (fd_ < 0 || !InsertRange(length, offset)) {
    return false;
  }
  if (PosixLockRange(fd_, F_WRLCK, offset, length) != 0) {
    Engine().MapLastOSError();
    // The table entry is undone so that the table and the system locks stay in step.
    RemoveRange(offset);
    return false;
  }
  return true;
}

bool TPhysicalFile::UnlockRegion(std::int64_t, std::int64_t offset) {
  // Only the offset finds the range; the start and length stored in the table are what the system
  // unlocks.
  const std::optional<TLockedRange> range = RemoveRange(offset);
  if (!range) {
    return false;
  }
  if (PosixLockRange(fd_, F_UNLCK, range->Start, range->Length) != 0) {
    // The system still holds the range: keep it in the table too.
    Engine().MapLastOSError();
    InsertRange(range->Length, range->Start);
    return false;
  }
  return true;
}

} // namespace nexora
