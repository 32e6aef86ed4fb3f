/*
 * Keeps a memory file's content as a vector of fixed-size chunks plus a logical size, with a
 * separate position for each handle from TBaseFile. Writes first grow the chunk vector with
 * Reserve up to the write's end, then copy piece by piece across chunk boundaries; reads copy the
 * same way up to the logical size. Failures set errno and return through FailWith.
 */
#include "storage/file/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/data_engine.h"

namespace nexora {

TMemoryFile::TMemoryFile(TDataEngine &engine, std::string name) : TBaseFile(engine) { SetName(std::move(name)); }

std::int32_t TMemoryFile::CreateHandle() {
  // A new handle from create starts the file empty.
  chunks_.clear();
  return TBaseFile::CreateHandle();
}

bool TMemoryFile::Reserve(std::int64_t end) {
  // A file may not grow past the engine's MaxTableFileSize; the write fails with EFBIG.
  if (end > Engine().Limits().MaxTableFileSize) {
    errno = EFBIG;
    return false;
  }
  // Rounds up: an end of 2.5 chunk sizes needs 3 chunks. The chunk vector is never shrunk here.
  const auto needed = static_cast<std::size_t>((end + ChunkSize - 1) / ChunkSize);
  try {
    chunks_.reserve(needed);
    while (chunks_.size() < needed) {
      chunks_.push_back(std::make_unique<TChunk>());
    }
  } catch (const std::bad_alloc &) {
    // Chunks added before the failure stay allocated; only the write fails.
    errno = ENOMEM;
    return false;
  }
  return true;
}

std::int32_t TMemoryFile::Read(std::int32_t id, void *buffer, std::int32_t count) {
  const std::optional<std::int64_t> position = PositionOf(id);
  if (!position) {
    return FailWith(EBADF);
  }
  if (count < 0) {
    return FailWith(EINVAL);
  }
  // A position at or past the logical size reads 0 bytes rather than failing.
  const std::int64_t available = std::max<std::int64_t>(0, size_ - *position);
  const auto total = static_cast<std::int32_t>(std::min<std::int64_t>(count, available));
  auto *out = static_cast<std::uint8_t *>(buffer);
  std::int64_t at = *position;
  for (std::int32_t done = 0; done < total;) {
    const std::int64_t inChunk = at % ChunkSize;
    // Each piece stops at the end of its chunk. Reading 10 bytes starting 4 bytes before a chunk
    // boundary copies 4 bytes, then 6.
    const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(total - done, ChunkSize - inChunk));
    std::memcpy(out + done, chunks_[static_cast<std::size_t>(at / ChunkSize)]->data() + inChunk,
                static_cast<std::size_t>(piece));
    done += piece;
    at += piece;
  }
  SetPosition(id, at);
  return total;
}

std::int32_t TMemoryFile::Write(std::int32_t id, const void *buffer, std::int32_t count) {
  const std::optional<std::int64_t> position = PositionOf(id);
  if (!position) {
    return FailWith(EBADF);
  }
  std::int64_t end = 0;
  // position plus count must fit in 64 bits, because end decides how much is reserved.
  if (count < 0 || __builtin_add_overflow(*position, count, &end)) {
    return FailWith(EINVAL);
  }
  if (!Reserve(end)) {
    return FailWith(errno);
  }
  if (count == 0) {
    // Bytes past the logical size stay zero, so a later write past the end leaves a zeroed
    // gap as a system file does.
    for (std::int64_t at = *position; at < size_;) {
      const std::int64_t inChunk = at % ChunkSize;
      const std::int64_t piece = std::min(size_ - at, ChunkSize - inChunk);
      std::memset(chunks_[static_cast<std::size_t>(at / ChunkSize)]->data() + inChunk, 0,
                  static_cast<std::size_t>(piece));
      at += piece;
    }
    // A position past the size extends the size to that position. The position of the handle is
    // not moved.
    size_ = *position;
    return 0;
  }
  const auto *in = static_cast<const std::uint8_t *>(buffer);
  std::int64_t at = *position;
  for (std::int32_t done = 0; done < count;) {
    const std::int64_t inChunk = at % ChunkSize;
    const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(count - done, ChunkSize - inChunk));
    std::memcpy(chunks_[static_cast<std::size_t>(at / ChunkSize)]->data() + inChunk, in + done,
                static_cast<std::size_t>(piece));
    done += piece;
    at += piece;
  }
  // A write inside the file does not shrink it, and the handle's position moves to the end of the
  // written bytes.
  size_ = std::max(size_, end);
  SetPosition(id, at);
  return count;
}

} // namespace nexora
