#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "storage/cache/buffer.h"
#include "storage/cache/buffer_format.h"
#include "storage/cache/buffer_io.h"
#include "storage/cache/buffer_pin.h"
#include "storage/cache/spill_file.h"

namespace nexora {

// The cache of one table file's buffers, of one buffer type (a TCachedBuffer<TBufferType>),
// composed by the file's format, which tells it the geometry and rules (TBufferFormat) and
// makes its buffers (the factory). The cache owns its buffers; GetBuffer pins the buffer
// it returns in a TPin, which gives it back. Buffers appended one past the end live only
// in the cache until flushed.
// Inside a transaction the cache keeps changed buffers up to a fixed budget of bytes;
// beyond it the least recently used changed ones move to a private spill file (never the
// table's file) and come back from there when asked for, so a transaction of any size
// runs in bounded memory. Writing out changes writes the spilled ones too; discarding
// them drops the spill file.
// The file, the owner and the format must outlive the cache, and the cache its pins. One
// thread at a time (the thread of the session that owns the table); every seek-and-transfer
// pair runs under the shared file's I/O lock.
// Raises the format's corrupt error for buffer 0 or a missing buffer, 9217 for a short
// read that is not accepted, 9218 for a failed write, 9479 when the file is full.
template <typename TBufferType> class TBufferCache {
public:
  using TPinned = TPin<TBufferType>;
  // Makes an empty buffer of the file's payload size for the cache.
  using TFactory = std::function<std::unique_ptr<TBufferType>(TBufferIO &io)>;

  TBufferCache(TEngineFile &file, TBufferCacheOwner &owner, TBufferFormat &format, TFactory factory);
  ~TBufferCache();
  TBufferCache(const TBufferCache &) = delete;
  TBufferCache &operator=(const TBufferCache &) = delete;

  TBufferIO &IO() { return io_; }
  const TBufferIO &IO() const { return io_; }

  // Zeroes the statistics and takes the format's policy: capacity, default read-ahead and
  // scan depth; after every open.
  void ResetCache();
  // Buffer n, pinned; an empty pin when the check found the table changed (the reader
  // resynchronises and asks again). n = count + 1 appends a cleared buffer without reading.
  TPinned GetBuffer(TChangeCheck check, std::int32_t indexNumber, std::int32_t n, bool readAheadAllowed,
                    TReadDirection direction);
  // Buffer n, pinned, when it is in the cache; an empty pin otherwise. Neither checks the
  // table nor reads: a hit of GetBuffer.
  TPinned PinCached(std::int32_t n);
  // Whether buffer n is in the cache.
  bool IsCached(std::int32_t n);
  // Writes every dirty, unpinned buffer outside the read window and every spilled one, in
  // runs of consecutive numbers; true when anything was written. Not evicting, a pinned
  // dirty buffer is corruption. Raises 9218, and for the spill file 9217.
  bool FlushBuffers(bool evicting);
  // Drops every buffer, changed or not, and every spilled change. A buffer still pinned
  // leaves the cache with its pin.
  void FreeBuffers();
  // Evicts clean, unpinned buffers, least recently used first, down to the limit.
  void TrimBuffers();
  std::int64_t GetEndOffset() const { return io_.GetEndOffset(); }
  // The file ranges the next FlushBuffers would write (spilled buffers included), as
  // (offset, length), in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> DirtyRanges() const;

  const TCacheStatistics &Statistics() const { return statistics_; }
  std::int32_t Capacity() const { return capacity_; }
  std::int32_t CachedCount() const { return static_cast<std::int32_t>(sorted_.size() - vacant_); }
  std::int32_t DefaultReadAhead() const { return defaultReadAhead_; }
  // The reader's wish for its next request: how many buffers it expects to need from a
  // miss on; 0 withdraws it. The format's ReadAhead decides how much of it to honour.
  void SetReadAheadWanted(std::int32_t count) { readAheadWanted_ = count; }
  std::int32_t ReadAheadWanted() const { return readAheadWanted_; }

private:
  friend class TPin<TBufferType>;

  // The sorted list keeps each number beside its buffer, so searches stay in one array
  // and inserting moves plain entries. An evicted buffer leaves its entry vacant (Buffer
  // null, Number kept, so the list stays sorted); the number's next buffer takes the
  // entry again, and the list drops its vacant entries in one pass once they are half of
  // it. Eviction thus never moves the list, whatever the cache's size.
  struct TSortedEntry {
    std::int32_t Number;
    TBufferType *Buffer;
  };
  using TBufferList = std::vector<TSortedEntry>;
  using TBufferRun = typename std::vector<TBufferType *>::const_iterator;
  // A run of buffers read in one transfer: First to First + Count - 1.
  struct TRun {
    std::int32_t First;
    std::int32_t Count;
    bool Backward;
    // The buffer the run was read for: its first in reading order.
    std::int32_t Asked() const { return Backward ? First + Count - 1 : First; }
  };

  // Gives back one pin of buffer; a buffer that left the cache goes with its last pin.
  void Unpin(TBufferType &buffer);
  TPinned Pin(TBufferType &buffer);
  TBufferType *FindRecent(std::int32_t n) const;
  // The entry of n, or where it would go; hint is where a search of the same kind ended
  // last: the positions around it are looked at before the binary search, and it is updated.
  typename TBufferList::iterator FindSorted(std::int32_t n, std::size_t &hint);
  typename TBufferList::iterator FindSorted(std::int32_t n) { return FindSorted(n, lastFound_); }
  // Buffer n when it is cached, else null.
  TBufferType *CachedBuffer(std::int32_t n);
  void InsertSorted(TBufferType *buffer);
  // Puts the run's new buffers (runBuffers_, pinned, in no sorted entry) into the sorted
  // list and unpins them.
  void InsertRunSorted();
  // Leaves buffer's entry vacant; drops the vacant entries when they are half the list.
  void VacateSorted(TBufferType *buffer);
  // A buffer for number n, not yet in the sorted list: new while below capacity, else
  // the least recently used clean and unpinned one, else new with a grown capacity.
  // Cleared for the index unless the caller loads a whole image into it at once.
  TBufferType *AllocateBuffer(std::int32_t n, std::int32_t indexNumber, bool clear);
  TBufferType *CreateBuffer();
  // Takes the least recently used clean, unpinned buffer out of the sorted list.
  TBufferType *TakeEvictable();
  void ReadRun(std::int32_t n, std::int32_t count, TReadDirection direction, std::int32_t indexNumber);
  // The read area, at least length bytes.
  std::uint8_t *ReadAreaOf(std::size_t length);
  // Counts the run's transfer and checks a short one; the number of whole buffers received.
  std::int32_t ReceivedBuffers(std::int32_t received, const TRun &run);
  // Whether buffers [first, first + count) are all changed buffers of the cache: appended
  // here and not yet written, they may lie past the file's end.
  bool AllChangedInCache(std::int32_t first, std::int32_t count);
  // Removes a buffer that is in no list but the recent list from the cache for good.
  void DiscardBuffer(TBufferType *buffer);
  // The file images of a run of buffers with consecutive numbers, in the write area.
  void StoreRunImages(TBufferRun begin, TBufferRun end);
  // Stores the run's images and calls transfer to move them; when it raises, the
  // buffers stay changed.
  template <typename Transfer> void MoveRunImages(TBufferRun begin, TBufferRun end, const Transfer &transfer);
  void WriteRun(TBufferRun begin, TBufferRun end);
  // How many buffers one write moves at most.
  std::size_t MaxWriteRun() const;
  // Writes images of consecutive buffers from first on to the file, journalled, counted.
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
  bool OverlapsReadWindow(const TBufferType &buffer) const;
  void LinkAtHead(TBufferType *buffer);
  void Unlink(TBufferType *buffer);
  void MoveToHead(TBufferType *buffer);

  TBufferIO io_;
  TFactory factory_;
  // Every buffer of the cache; the sorted list and the recent list refer into it.
  std::vector<std::unique_ptr<TBufferType>> buffers_;
  // Buffers FreeBuffers dropped while pinned: each goes when its last pin does.
  std::vector<std::unique_ptr<TBufferType>> released_;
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
  std::int32_t scanDepth_ = 1;
  std::int32_t readAheadWanted_ = 0;
  TBufferType *head_ = nullptr; // most recently used
  TBufferType *tail_ = nullptr; // least recently used
  std::int64_t readWindowOffset_ = 0;
  std::int64_t readWindowLength_ = 0;
  // Separate areas: a flush that makes room while a read is being distributed must not
  // overwrite the bytes still being handed out. The read area only grows (ReadAreaOf), so
  // that runs of different lengths do not clear it again.
  std::vector<std::uint8_t> readArea_;
  std::vector<std::uint8_t> writeArea_;
  // The buffers a run brought into the cache, while it is being loaded.
  std::vector<TBufferType *> runBuffers_;
  TCacheStatistics statistics_;
  // Made at a transaction's first spill.
  std::unique_ptr<TSpillFile> spill_;
};

// A reader's read-ahead wish for the requests of one scope, withdrawn when it ends.
template <typename TCache> class TReadAheadWish {
public:
  TReadAheadWish(TCache &cache, std::int32_t count) : cache_(cache) { cache_.SetReadAheadWanted(count); }
  ~TReadAheadWish() { cache_.SetReadAheadWanted(0); }
  TReadAheadWish(const TReadAheadWish &) = delete;
  TReadAheadWish &operator=(const TReadAheadWish &) = delete;

private:
  TCache &cache_;
};

} // namespace nexora
