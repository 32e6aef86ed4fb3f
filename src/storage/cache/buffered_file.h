#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "storage/cache/buffer.h"
#include "storage/cache/cache_owner.h"
#include "storage/cache/spill_file.h"
#include "storage/file/engine_file.h"

namespace nexora {

// Whether a buffer request reads on behalf of a reader that detects others' changes: on a
// cache miss it then asks the owner whether the table changed, and gets no buffer if so.
enum class TChangeCheck : std::uint8_t { None = 0, OnMiss = 1 };

// Counters of one file's cache since its last ResetCache.
struct TCacheStatistics {
  std::int64_t Requests = 0;      // buffers handed out by GetBuffer
  std::int64_t Reads = 0;         // buffers loaded from the file
  std::int64_t ReadTransfers = 0; // reads from the file
  std::int64_t BytesRead = 0;
  std::int64_t WriteTransfers = 0; // writes to the file
};

// Direction of a read-ahead run.
enum class TReadDirection : std::uint8_t { None = 0, Forward = 1, Backward = 2 };

// A table file seen as a fixed-size prefix followed by numbered fixed-size buffers, with
// a cache of those buffers. Buffer n occupies [first + (n - 1) * size, first + n * size).
// The cache owns its buffers; GetBuffer pins the buffer it returns and the caller
// releases it. Buffers appended one past the end live only in the cache until flushed.
// Inside a transaction the cache keeps changed buffers up to a fixed budget of bytes;
// beyond it the least recently used changed ones move to a private spill file (never the
// table's file) and come back from there when asked for, so a transaction of any size
// runs in bounded memory. Writing out changes writes the spilled ones too; discarding
// them drops the spill file.
// One thread at a time (the thread of the session that owns the table); every
// seek-and-transfer pair runs under the shared file's I/O lock.
// Raises the kind's corrupt error for buffer 0 or a missing buffer, 9217 for a short
// read that is not accepted, 9218 for a failed write, 9479 when the file is full.
class TBufferedFile : public TEngineFile {
public:
  TBufferedFile(TDataEngine &engine, std::string name, bool inMemory, TBufferCacheOwner &owner);
  ~TBufferedFile() override;

  // --- geometry and policy of the file kind
  virtual std::unique_ptr<TBuffer> NewBuffer();
  [[noreturn]] virtual void RaiseCorrupt() const = 0;
  // Before a buffer is appended: 9479 when the file has reached the engine's size limit.
  virtual void CheckGrowth();
  // Counts one more buffer in the header (and marks the header changed).
  virtual void AddBufferCount() = 0;
  // The cache limit: how many buffers this file may keep.
  virtual std::int32_t GetMaxBuffers() const = 0;
  virtual std::int32_t GetDefaultReadAhead() const;
  virtual std::int32_t GetBufferSize() const = 0;
  virtual std::int32_t GetPayloadSize() const = 0;
  virtual std::int64_t GetFirstOffset() const = 0;
  virtual std::int32_t GetBufferCount() const = 0;
  virtual std::uint32_t GetChangeCounter() const = 0;
  // How many bytes of buffers a transaction keeps in the cache before it spills.
  virtual std::int64_t GetTransactionCacheBytes() const;
  // How many of the most recently used buffers are looked at before the binary search.
  virtual std::int32_t GetScanDepth() const = 0;
  // By how many buffers the capacity grows when every buffer is pinned or dirty.
  virtual std::int32_t GetGrowthStep() const = 0;
  // How many buffers a read in that direction may bring in one transfer: the reader's
  // wish (SetReadAheadWanted), at most the default read-ahead; the default without one.
  virtual std::int32_t GetReadAhead(TReadDirection direction);
  // Whether a buffer a run brought beside the one asked for joins the cache, judged on its
  // file image; every one does unless the kind says otherwise.
  virtual bool KeepsReadAhead(const std::uint8_t *image);
  // Zeroes the statistics and sets the capacity and default read-ahead; after every open.
  virtual void ResetCache();
  // --- the file kind's header
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool force) = 0;
  virtual void TouchHeader() = 0;
  // Truncates the file at its first buffer; kinds add their header reset.
  virtual void EmptyFile();
  virtual void VerifyStructure() = 0;
  virtual void CheckHeader() = 0;
  // Re-reads the header; whether its change counter moved.
  virtual bool ReloadHeader() = 0;

  // --- the cache
  // Buffer n, pinned; null when the check found the table changed (the reader
  // resynchronises and asks again). n = count + 1 appends a cleared buffer without reading.
  TBuffer *GetBuffer(TChangeCheck check, std::int32_t indexNumber, std::int32_t n, bool readAheadAllowed,
                     TReadDirection direction);
  void ReleaseBuffer(TBuffer *buffer);
  // Buffer n, pinned, when it is in the cache; null otherwise. Neither checks the table
  // nor reads: a hit of GetBuffer.
  TBuffer *PinCached(std::int32_t n);
  // Whether buffer n is in the cache.
  bool IsCached(std::int32_t n);
  // Writes every dirty, unpinned buffer outside the read window and every spilled one, in
  // runs of consecutive numbers; true when anything was written. Not evicting, a pinned
  // dirty buffer is corruption. Raises 9218, and for the spill file 9217.
  bool FlushBuffers(bool evicting);
  // Drops every buffer, changed or not, and every spilled change.
  void FreeBuffers();
  // Evicts clean, unpinned buffers, least recently used first, down to the limit.
  void TrimBuffers();
  std::int64_t GetEndOffset() const;
  // The file ranges the next FlushBuffers would write (spilled buffers included), as
  // (offset, length), in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> DirtyRanges() const;

  const TCacheStatistics &Statistics() const { return statistics_; }
  std::int32_t Capacity() const { return capacity_; }
  std::int32_t CachedCount() const { return static_cast<std::int32_t>(sorted_.size() - vacant_); }
  std::int32_t DefaultReadAhead() const { return defaultReadAhead_; }
  // The reader's wish for its next request: how many buffers it expects to need from a
  // miss on; 0 withdraws it. GetReadAhead decides how much of it to honour.
  void SetReadAheadWanted(std::int32_t count) { readAheadWanted_ = count; }
  std::int32_t ReadAheadWanted() const { return readAheadWanted_; }
  TBufferCacheOwner &CacheOwner() const { return owner_; }

  // --- buffer images of an encrypted table (a table without a key leaves them alone)
  // The image in clear: the image itself, or a copy deciphered as one buffer in a scratch
  // area that the next call reuses.
  const std::uint8_t *ClearImage(const std::uint8_t *image);
  // Deciphers or enciphers length bytes in place.
  void DecipherImage(std::uint8_t *image, std::int32_t length);
  void EncipherImage(std::uint8_t *image, std::int32_t length);

protected:
  // The cache limit from the engine's byte and count limits for this kind of file and
  // the per-buffer overhead of its bookkeeping.
  std::int32_t CacheLimit(std::int32_t sizeLimit, std::int32_t countLimit, std::int32_t overhead) const;
  // The size rule of CheckGrowth, shared by every kind.
  void CheckFileSizeLimit();
  // The table's cipher key, null when it is not encrypted.
  void *Cipher() const { return owner_.CryptoContext(); }
  // Reads an area outside the buffers (a header, a definition area) in one transfer and,
  // given the table's key, deciphers it as one buffer. Raises 9217 when it is short.
  void ReadArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher);
  // Enciphers the bytes in place when given the table's key, writes them in one
  // transfer and marks the table written. Raises 9218.
  void WriteArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher);

private:
  // The sorted list keeps each number beside its buffer, so searches stay in one array
  // and inserting moves plain entries. An evicted buffer leaves its entry vacant (Buffer
  // null, Number kept, so the list stays sorted); the number's next buffer takes the
  // entry again, and the list drops its vacant entries in one pass once they are half of
  // it. Eviction thus never moves the list, whatever the cache's size.
  struct TSortedEntry {
    std::int32_t Number;
    TBuffer *Buffer;
  };
  using TBufferList = std::vector<TSortedEntry>;

  TBuffer *FindRecent(std::int32_t n) const;
  // The entry of n, or where it would go; hint is where a search of the same kind ended
  // last: the positions around it are looked at before the binary search, and it is updated.
  TBufferList::iterator FindSorted(std::int32_t n, std::size_t &hint);
  TBufferList::iterator FindSorted(std::int32_t n) { return FindSorted(n, lastFound_); }
  // Buffer n when it is cached, else null.
  TBuffer *CachedBuffer(std::int32_t n);
  void InsertSorted(TBuffer *buffer);
  // Puts the run's new buffers (runBuffers_, pinned, in no sorted entry) into the sorted
  // list and unpins them.
  void InsertRunSorted();
  // Leaves buffer's entry vacant; drops the vacant entries when they are half the list.
  void VacateSorted(TBuffer *buffer);
  // A buffer for number n, not yet in the sorted list: new while below capacity, else
  // the least recently used clean and unpinned one, else new with a grown capacity.
  // Cleared for the index unless the caller loads a whole image into it at once.
  TBuffer *AllocateBuffer(std::int32_t n, std::int32_t indexNumber, bool clear);
  TBuffer *CreateBuffer();
  // Takes the least recently used clean, unpinned buffer out of the sorted list.
  TBuffer *TakeEvictable();
  // A run of buffers read in one transfer: First to First + Count - 1.
  struct TRun {
    std::int32_t First;
    std::int32_t Count;
    bool Backward;
    // The buffer the run was read for: its first in reading order.
    std::int32_t Asked() const { return Backward ? First + Count - 1 : First; }
  };
  void ReadRun(std::int32_t n, std::int32_t count, TReadDirection direction, std::int32_t indexNumber);
  // The read area, at least length bytes.
  std::uint8_t *ReadAreaOf(std::size_t length);
  // Counts the run's transfer and checks a short one; the number of whole buffers received.
  std::int32_t ReceivedBuffers(std::int32_t received, const TRun &run);
  // Whether buffers [first, first + count) are all changed buffers of the cache: appended
  // here and not yet written, they may lie past the file's end.
  bool AllChangedInCache(std::int32_t first, std::int32_t count);
  // Removes a buffer that is in no list but the recent list from the cache for good.
  void DiscardBuffer(TBuffer *buffer);
  using TBufferRun = std::vector<TBuffer *>::const_iterator;
  // The file images of a run of buffers with consecutive numbers, in the write area.
  void StoreRunImages(TBufferRun begin, TBufferRun end);
  // Stores the run's images and calls transfer to move them; when it raises, the
  // buffers stay changed.
  template <typename Transfer> void MoveRunImages(TBufferRun begin, TBufferRun end, const Transfer &transfer);
  void WriteRun(TBufferRun begin, TBufferRun end);
  // How many buffers one write moves at most.
  std::size_t MaxWriteRun() const;
  // Writes images of consecutive buffers from first on to the file, journalled.
  void WriteImages(std::int32_t first, const std::vector<std::uint8_t> &images);
  // --- spilling inside a transaction
  // How many buffers a transaction keeps in the cache before spilling: the budget of
  // bytes, and never fewer than the cache limit.
  std::int32_t TransactionBufferLimit() const;
  // Frees a buffer's place when none is free: outside a transaction by writing changes
  // out, inside one (once the budget is reached) by spilling them. Whether it did.
  bool MakeRoom();
  bool SpillBuffers();
  // Reads buffer n back from the spill file into the cache.
  void LoadSpilled(std::int32_t n, std::int32_t indexNumber);
  // A read run from n shortened so that it reaches no spilled buffer: the file's bytes
  // there are older than the spilled ones.
  std::int32_t SkipSpilled(std::int32_t n, std::int32_t runLength, TReadDirection direction) const;
  // Writes the spilled buffers not changed again in the cache to the file and empties
  // the spill file; whether there were any.
  bool WriteSpilled();
  bool OverlapsReadWindow(const TBuffer &buffer) const;
  void LinkAtHead(TBuffer *buffer);
  void Unlink(TBuffer *buffer);
  void MoveToHead(TBuffer *buffer);

  TBufferCacheOwner &owner_;
  // Every buffer of the cache; the sorted list and the recent list refer into it.
  std::vector<std::unique_ptr<TBuffer>> buffers_;
  TBufferList sorted_;
  // Where the last search ended, for requests and loads and for evictions: evictions work
  // from the oldest buffers while a walk's requests and loads work at its newest, so each
  // kind has its own hint.
  std::size_t lastFound_ = 0;
  std::size_t lastVacated_ = 0;
  // How many entries of the sorted list are vacant.
  std::size_t vacant_ = 0;
  // The last scan for an evictable buffer found none, and none has become evictable since.
  bool noneEvictable_ = false;
  std::int32_t capacity_ = 1;
  std::int32_t defaultReadAhead_ = 1;
  std::int32_t readAheadWanted_ = 0;
  TBuffer *head_ = nullptr; // most recently used
  TBuffer *tail_ = nullptr; // least recently used
  std::int64_t readWindowOffset_ = 0;
  std::int64_t readWindowLength_ = 0;
  // Separate areas: a flush that makes room while a read is being distributed must not
  // overwrite the bytes still being handed out. The read area only grows (ReadAreaOf), so
  // that runs of different lengths do not clear it again.
  std::vector<std::uint8_t> readArea_;
  std::vector<std::uint8_t> writeArea_;
  // One buffer image deciphered for ClearImage.
  std::vector<std::uint8_t> clearImage_;
  // The buffers a run brought into the cache, while it is being loaded.
  std::vector<TBuffer *> runBuffers_;
  TCacheStatistics statistics_;
  // Made at a transaction's first spill.
  std::unique_ptr<TSpillFile> spill_;
};

// A reader's read-ahead wish for the requests of one scope, withdrawn when it ends.
class TReadAheadWish {
public:
  TReadAheadWish(TBufferedFile &file, std::int32_t count) : file_(file) { file_.SetReadAheadWanted(count); }
  ~TReadAheadWish() { file_.SetReadAheadWanted(0); }
  TReadAheadWish(const TReadAheadWish &) = delete;
  TReadAheadWish &operator=(const TReadAheadWish &) = delete;

private:
  TBufferedFile &file_;
};

} // namespace nexora
