#pragma once

#include <algorithm>
#include <cstdint>

namespace nexora {

// Whether a buffer request reads on behalf of a reader that detects others' changes: on a
// cache miss it then asks the owner whether the table changed, and gets no buffer if so.
enum class TChangeCheck : std::uint8_t { None = 0, OnMiss = 1 };

// Direction of a read-ahead run.
enum class TReadDirection : std::uint8_t { None = 0, Forward = 1, Backward = 2 };

// Counters of one file's cache since its last ResetCache.
struct TCacheStatistics {
  std::int64_t Requests = 0;      // buffers handed out by GetBuffer
  std::int64_t Reads = 0;         // buffers loaded from the file
  std::int64_t ReadTransfers = 0; // reads from the file
  std::int64_t BytesRead = 0;
  std::int64_t WriteTransfers = 0; // writes to the file
};

// How many bytes of buffers a transaction keeps in one file's cache before the least
// recently used changed ones move to the spill file: enough that ordinary transactions
// never spill, little enough that three files of a table stay well under 100 MiB.
inline constexpr std::int64_t DefaultTransactionCacheBytes = std::int64_t{16} << 20;

// The limits a file kind sets for its cache, taken at every ResetCache.
struct TCachePolicy {
  // The cache limit: how many buffers the file may keep.
  std::int32_t MaxBuffers = 1;
  // How many buffers a read-ahead run brings without a reader's wish.
  std::int32_t DefaultReadAhead = 1;
  // How many of the most recently used buffers are looked at before the binary search.
  std::int32_t ScanDepth = 4;
  // By how many buffers the capacity grows when every buffer is pinned or dirty.
  std::int32_t GrowthStep = 1;
  // How many bytes of buffers a transaction keeps in the cache before it spills.
  std::int64_t TransactionCacheBytes = DefaultTransactionCacheBytes;
};

// What the cache knows of the reads when it asks for the length of a run.
struct TReadAheadState {
  // The reader's wish (SetReadAheadWanted), 0 without one.
  std::int32_t Wanted = 0;
  std::int32_t Default = 1;
  std::int32_t Capacity = 1;
};

// The cache limit from the engine's byte and count limits for a kind of file and the
// per-buffer overhead of its bookkeeping.
inline std::int32_t CacheLimit(std::int32_t payloadSize, std::int32_t sizeLimit, std::int32_t countLimit,
                               std::int32_t overhead) {
  if (payloadSize == 0) {
    return countLimit;
  }
  return std::max(1, std::min(sizeLimit / (payloadSize + overhead), countLimit));
}

// What a buffer cache needs to know from the file format it caches buffers for: the
// geometry (a fixed-size prefix, then numbered fixed-size buffers; buffer n occupies
// [first + (n - 1) * size, first + n * size)), how the header counts a new buffer, the
// format's corrupt error and its read-ahead rules. The format implements it and owns the
// cache; called from the thread that uses the table.
class TBufferFormat {
public:
  virtual std::int32_t GetBufferSize() const = 0;
  // The bytes of a buffer's content: the buffer size less a kind's own buffer header.
  virtual std::int32_t GetPayloadSize() const = 0;
  virtual std::int64_t GetFirstOffset() const = 0;
  // The buffers in the file, appended ones not yet written included.
  virtual std::int32_t GetBufferCount() const = 0;
  // Before a buffer is appended: the format's own limits (9479). The cache checks the
  // engine's file size limit after it.
  virtual void CheckGrowth() {}
  // Counts one more buffer in the header (and marks the header changed).
  virtual void AddBufferCount() = 0;
  [[noreturn]] virtual void RaiseCorrupt() const = 0;
  virtual TCachePolicy CachePolicy() const = 0;
  // How many buffers a read may bring in one transfer: by default the reader's wish, at
  // most the default read-ahead; the default without one.
  virtual std::int32_t ReadAhead(const TReadAheadState &state) const {
    return state.Wanted > 0 ? std::min(state.Wanted, state.Default) : state.Default;
  }
  // Whether a buffer a run brought beside the one asked for joins the cache, judged on its
  // file image; every one does unless the format says otherwise.
  virtual bool KeepsReadAhead(const std::uint8_t * /*image*/) { return true; }

protected:
  ~TBufferFormat() = default;
};

} // namespace nexora
