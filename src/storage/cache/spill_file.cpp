/*
 * Keeps a transaction's spilled buffer images in a nameless file in the table's directory, each at
 * (n - 1) * buffer size, so the file mirrors the table's buffer area. The descriptor is opened by
 * the first Write. Write marks buffers in the bitmap only after the whole transfer succeeded.
 * Clear closes the descriptor, which gives the space back, and empties the bitmap.
 */
#include "storage/cache/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/posix_io.h"

namespace nexora {
namespace {

// A file without a name in directory: O_TMPFILE where the file system has it, else a
// named file removed at once.
int OpenNamelessFile(const std::string &directory) {
  const int fd = PosixOpen(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only these three errors lead to the named-file fallback; any other failure is returned as it
  // is, with errno set by the open.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return fd;
  }
  std::string pattern = directory + "/.nexora-spill-XXXXXX";
  const int named = mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) {
    // The name is removed at once, so the file lives only as long as the descriptor.
    PosixUnlink(pattern);
  }
  return named;
}

} // namespace

TSpillFile::TSpillFile(std::string directory, std::int32_t bufferSize)
    : directory_(std::move(directory)), bufferSize_(bufferSize) {}

TSpillFile::~TSpillFile() {
  if (fd_ >= 0) {
    PosixClose(fd_);
  }
}

bool TSpillFile::Write(std::int32_t first, std::int32_t count, const std::uint8_t *images) {
  if (fd_ < 0) {
    fd_ = OpenNamelessFile(directory_);
    if (fd_ < 0) {
      return false;
    }
  }
  const auto length = static_cast<std::size_t>(count) * static_cast<std::size_t>(bufferSize_);
  // Cast to off_t before multiplying so large buffer numbers cannot overflow 32 bits; buffer 3
  // with 4096-byte buffers lands at 2 * 4096 = 8192.
  const auto offset = static_cast<off_t>(first - 1) * bufferSize_;
  const ssize_t written = PosixPwrite(fd_, images, length, offset);
  if (written != static_cast<ssize_t>(length)) {
    // A short write leaves no errno of its own, so ENOSPC gives the caller a system error to
    // report; a failed call keeps its own errno.
    if (written >= 0) {
      errno = ENOSPC;
    }
    return false;
  }
  const std::int32_t last = first + count - 1;
  // The bitmap only grows here, which is what Empty relies on.
  if (last > spilled_.Size()) {
    spilled_.SetSize(last);
  }
  for (std::int32_t n = first; n <= last; ++n) {
    spilled_.Set(n);
  }
  return true;
}

bool TSpillFile::Read(std::int32_t first, std::int32_t count, std::uint8_t *images) const {
  const auto length = static_cast<std::size_t>(count) * static_cast<std::size_t>(bufferSize_);
  const auto offset = static_cast<off_t>(first - 1) * bufferSize_;
  const ssize_t received = PosixPread(fd_, images, length, offset);
  if (received != static_cast<ssize_t>(length)) {
    // A short read is reported as EIO; Read does not consult the bitmap, so the caller must ask
    // only for spilled buffers.
    if (received >= 0) {
      errno = EIO;
    }
    return false;
  }
  return true;
}

void TSpillFile::Clear() {
  if (fd_ >= 0) {
    PosixClose(fd_);
    fd_ = -1;
  }
  // Size 0 makes Empty true again, and the next Write opens a fresh file.
  spilled_.SetSize(0);
}

} // namespace nexora
