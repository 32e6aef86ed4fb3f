#pragma once

// The member definitions of TBufferCache, included by the file that instantiates the cache
// for a buffer type.

#include <algorithm>
#include <cstring>

#include "platform/os/file_paths.h"
#include "storage/cache/buffer_cache.h"

namespace nexora {
namespace cache_detail {

// What a cached buffer costs beyond its content: its object, its list entries and the
// allocator's rounding. Small records cost more in bookkeeping than in bytes.
inline constexpr std::int64_t BufferBookkeepingBytes = 128;

// The most bytes one write of buffers moves, so that writing out a large cache needs
// only a small area.
inline constexpr std::int32_t MaxWriteBytes = 1 << 20;

// Calls action(begin, end) for each run of consecutive buffer numbers in buffers, which
// are sorted by number, runs no longer than maxRun buffers.
template <typename TBufferType, typename Action>
void ForEachConsecutiveRun(const std::vector<TBufferType *> &buffers, std::size_t maxRun, const Action &action) {
  std::size_t runStart = 0;
  for (std::size_t i = 1; i <= buffers.size(); ++i) {
    if (i == buffers.size() || buffers[i]->Number() != buffers[i - 1]->Number() + 1 || i - runStart == maxRun) {
      action(buffers.begin() + static_cast<long>(runStart), buffers.begin() + static_cast<long>(i));
      runStart = i;
    }
  }
}

// Calls action for the first `received` numbers of a run, buffer n last: a backward run
// ends at n, a forward run starts at it. Handling n last means allocating the others can
// never evict it before it is pinned.
template <typename TRunOf, typename Action>
void ForEachInLoadOrder(const TRunOf &run, std::int32_t received, const Action &action) {
  if (run.Backward) {
    for (std::int32_t number = run.First; number < run.First + received; ++number) {
      action(number);
    }
  } else {
    for (std::int32_t number = run.First + received - 1; number >= run.First; --number) {
      action(number);
    }
  }
}

} // namespace cache_detail

template <typename TBufferType>
TBufferCache<TBufferType>::TBufferCache(TEngineFile &file, TBufferCacheOwner &owner, TBufferFormat &format,
                                        TFactory factory)
    : io_(file, owner, format), factory_(std::move(factory)) {}

template <typename TBufferType> TBufferCache<TBufferType>::~TBufferCache() { FreeBuffers(); }

template <typename TBufferType> void TBufferCache<TBufferType>::ResetCache() {
  const TCachePolicy policy = io_.Format().CachePolicy();
  statistics_ = {};
  capacity_ = policy.MaxBuffers;
  defaultReadAhead_ = policy.DefaultReadAhead;
  scanDepth_ = policy.ScanDepth;
}

template <typename TBufferType>
typename TBufferCache<TBufferType>::TPinned
TBufferCache<TBufferType>::GetBuffer(TChangeCheck check, std::int32_t indexNumber, std::int32_t n,
                                     bool readAheadAllowed, TReadDirection direction) {
  if (n <= 0) {
    io_.RaiseCorrupt();
  }
  TBufferFormat &format = io_.Format();
  const std::int32_t count = format.GetBufferCount();
  if (n == count + 1) {
    format.CheckGrowth();
    io_.CheckFileSizeLimit();
    TBufferType *appended = AllocateBuffer(n, indexNumber, true);
    InsertSorted(appended);
    TPinned pinned = Pin(*appended);
    format.AddBufferCount();
    ++statistics_.Requests;
    return pinned;
  }

  if (TPinned cached = PinCached(n)) {
    return cached;
  }
  if (!io_.Owner().StrictChangeDetection() && check == TChangeCheck::OnMiss && io_.Owner().TableChanged()) {
    return {};
  }
  if (spill_ != nullptr && spill_->Contains(n)) {
    LoadSpilled(n, indexNumber);
  } else {
    std::int32_t runLength = 1;
    if (readAheadAllowed && direction != TReadDirection::None) {
      runLength = std::min(format.ReadAhead({readAheadWanted_, defaultReadAhead_, capacity_}), count - n + 1);
      // A backward run must not reach before buffer 1, into the file's prefix.
      if (direction == TReadDirection::Backward) {
        runLength = std::min(runLength, n);
      }
      runLength = std::max(SkipSpilled(n, runLength, direction), 1);
    }
    ReadRun(n, runLength, direction, indexNumber);
  }
  TPinned loaded = PinCached(n);
  if (!loaded) {
    io_.RaiseCorrupt();
  }
  return loaded;
}

template <typename TBufferType>
typename TBufferCache<TBufferType>::TPinned TBufferCache<TBufferType>::PinCached(std::int32_t n) {
  TBufferType *buffer = FindRecent(n);
  if (buffer == nullptr) {
    buffer = CachedBuffer(n);
  }
  if (buffer == nullptr) {
    return {};
  }
  MoveToHead(buffer);
  ++statistics_.Requests;
  return Pin(*buffer);
}

template <typename TBufferType>
typename TBufferCache<TBufferType>::TPinned TBufferCache<TBufferType>::Pin(TBufferType &buffer) {
  ++buffer.pinCount_;
  return TPinned(*this, &buffer);
}

template <typename TBufferType> bool TBufferCache<TBufferType>::IsCached(std::int32_t n) {
  return CachedBuffer(n) != nullptr;
}

template <typename TBufferType> void TBufferCache<TBufferType>::Unpin(TBufferType &buffer) {
  if (--buffer.pinCount_ != 0) {
    return;
  }
  if (!released_.empty()) [[unlikely]] {
    const auto held = std::find_if(released_.begin(), released_.end(),
                                   [&](const std::unique_ptr<TBufferType> &entry) { return entry.get() == &buffer; });
    if (held != released_.end()) {
      released_.erase(held);
      return;
    }
  }
  if (!buffer.dirty_) {
    noneEvictable_ = false;
  }
}

template <typename TBufferType>
void TBufferCache<TBufferType>::ReadRun(std::int32_t n, std::int32_t count, TReadDirection direction,
                                        std::int32_t indexNumber) {
  const std::int32_t size = io_.GetBufferSize();
  const bool backward = direction == TReadDirection::Backward;
  const TRun run{backward ? n - count + 1 : n, count, backward};
  readWindowOffset_ = io_.BufferOffset(run.First);
  readWindowLength_ = static_cast<std::int64_t>(count) * size;
  struct TWindowReset {
    TBufferCache &file;
    ~TWindowReset() {
      file.readWindowOffset_ = file.readWindowLength_ = 0;
      // Buffers read ahead are clean and unpinned.
      file.noneEvictable_ = false;
    }
  } windowReset{*this};

  std::uint8_t *area = ReadAreaOf(static_cast<std::size_t>(readWindowLength_));
  const std::int32_t received = io_.ReadImages(readWindowOffset_, area, static_cast<std::int32_t>(readWindowLength_));
  const std::int32_t whole = ReceivedBuffers(received, run);
  // Buffers new to the cache are taken in load order, so that the asked one ends up the
  // most recently used, and stay pinned until the run is loaded, so that taking one cannot
  // evict another; then they join the sorted list together.
  runBuffers_.clear();
  try {
    cache_detail::ForEachInLoadOrder(run, whole, [&](std::int32_t number) {
      const std::uint8_t *image = area + static_cast<std::size_t>(number - run.First) * size;
      if (number != run.Asked() && !io_.Format().KeepsReadAhead(image)) {
        return; // left out; a copy already cached stays as it is
      }
      if (TBufferType *cachedBuffer = CachedBuffer(number)) {
        if (!cachedBuffer->dirty_ && cachedBuffer->pinCount_ == 0) {
          cachedBuffer->LoadImage(image);
          ++statistics_.Reads;
        }
        return;
      }
      TBufferType *loaded = AllocateBuffer(number, indexNumber, false);
      ++loaded->pinCount_;
      runBuffers_.push_back(loaded);
      loaded->LoadImage(image);
      ++statistics_.Reads;
    });
  } catch (...) {
    for (TBufferType *buffer : runBuffers_) {
      DiscardBuffer(buffer);
    }
    throw;
  }
  InsertRunSorted();
}

template <typename TBufferType> void TBufferCache<TBufferType>::InsertRunSorted() {
  if (runBuffers_.empty()) {
    return;
  }
  // Loaded one way or the other along the run: made ascending.
  if (runBuffers_.front()->number_ > runBuffers_.back()->number_) {
    std::reverse(runBuffers_.begin(), runBuffers_.end());
  }
  const auto at = FindSorted(runBuffers_.front()->number_);
  if (at == sorted_.end() || at->Number > runBuffers_.back()->number_) {
    // No entry lies among them: one insertion moves the entries after them once.
    const auto first = sorted_.insert(at, runBuffers_.size(), TSortedEntry{});
    for (std::size_t i = 0; i < runBuffers_.size(); ++i) {
      first[static_cast<std::ptrdiff_t>(i)] = TSortedEntry{runBuffers_[i]->number_, runBuffers_[i]};
    }
  } else {
    for (TBufferType *buffer : runBuffers_) {
      InsertSorted(buffer);
    }
  }
  for (TBufferType *buffer : runBuffers_) {
    --buffer->pinCount_;
  }
}

template <typename TBufferType>
std::int32_t TBufferCache<TBufferType>::ReceivedBuffers(std::int32_t received, const TRun &run) {
  ++statistics_.ReadTransfers;
  statistics_.BytesRead += received;
  const std::int32_t whole = received / io_.GetBufferSize();
  if (received < static_cast<std::int64_t>(run.Count) * io_.GetBufferSize()) {
    // Buffers appended in the cache are not yet in the file while an exclusive or
    // transaction owner has unflushed writes, and in any open when the run's missing
    // buffers are all changed ones of this cache; anywhere else a short read is damage.
    const bool mayBeShort =
        ((io_.Owner().OpenedExclusively() || io_.Owner().InTransaction()) && io_.Owner().WrittenSinceFlush()) ||
        AllChangedInCache(run.First + whole, run.Count - whole);
    if (!mayBeShort) {
      io_.RaiseError(NEXORA_READERR);
    }
  }
  return whole;
}

template <typename TBufferType>
bool TBufferCache<TBufferType>::AllChangedInCache(std::int32_t first, std::int32_t count) {
  for (std::int32_t n = first; n < first + count; ++n) {
    const TBufferType *buffer = CachedBuffer(n);
    if (buffer == nullptr || !buffer->dirty_) {
      return false;
    }
  }
  return true;
}

template <typename TBufferType> std::uint8_t *TBufferCache<TBufferType>::ReadAreaOf(std::size_t length) {
  if (readArea_.size() < length) {
    readArea_.resize(length);
  }
  return readArea_.data();
}

template <typename TBufferType>
TBufferType *TBufferCache<TBufferType>::AllocateBuffer(std::int32_t n, std::int32_t indexNumber, bool clear) {
  TBufferType *buffer = nullptr;
  if (CachedCount() < capacity_) {
    buffer = CreateBuffer();
  } else {
    buffer = TakeEvictable();
    if (buffer == nullptr && MakeRoom()) {
      buffer = TakeEvictable();
    }
    if (buffer != nullptr) {
      MoveToHead(buffer);
    } else {
      capacity_ += io_.Format().CachePolicy().GrowthStep;
      buffer = CreateBuffer();
    }
  }
  if (clear) {
    buffer->Clear(indexNumber);
  }
  buffer->number_ = n;
  return buffer;
}

template <typename TBufferType> TBufferType *TBufferCache<TBufferType>::CreateBuffer() {
  buffers_.push_back(factory_(io_));
  TBufferType *buffer = buffers_.back().get();
  LinkAtHead(buffer);
  return buffer;
}

template <typename TBufferType> void TBufferCache<TBufferType>::DiscardBuffer(TBufferType *buffer) {
  Unlink(buffer);
  const auto owned = std::find_if(buffers_.begin(), buffers_.end(),
                                  [buffer](const std::unique_ptr<TBufferType> &held) { return held.get() == buffer; });
  std::swap(*owned, buffers_.back());
  buffers_.pop_back();
}

template <typename TBufferType> TBufferType *TBufferCache<TBufferType>::TakeEvictable() {
  // While a transaction keeps every buffer dirty, a scan that found nothing stays
  // fruitless until a buffer is released clean, read or written; growing the cache by its
  // step then needs no scan of the whole list each time.
  if (noneEvictable_) {
    return nullptr;
  }
  for (TBufferType *candidate = tail_; candidate != nullptr; candidate = candidate->newer_) {
    if (!candidate->dirty_ && candidate->pinCount_ == 0) {
      VacateSorted(candidate);
      return candidate;
    }
  }
  noneEvictable_ = true;
  return nullptr;
}

template <typename TBufferType> bool TBufferCache<TBufferType>::FlushBuffers(bool evicting) {
  std::vector<TBufferType *> collected;
  for (const TSortedEntry &entry : sorted_) {
    TBufferType *buffer = entry.Buffer;
    if (buffer == nullptr || !buffer->dirty_ || OverlapsReadWindow(*buffer)) {
      continue;
    }
    if (buffer->pinCount_ > 0) {
      if (!evicting) {
        io_.RaiseCorrupt();
      }
      continue;
    }
    collected.push_back(buffer);
  }
  const bool spilledWritten = WriteSpilled();
  if (collected.empty()) {
    return spilledWritten;
  }
  cache_detail::ForEachConsecutiveRun(collected, MaxWriteRun(), [&](auto begin, auto end) { WriteRun(begin, end); });
  noneEvictable_ = false;
  return true;
}

template <typename TBufferType> void TBufferCache<TBufferType>::StoreRunImages(TBufferRun begin, TBufferRun end) {
  const auto size = static_cast<std::size_t>(io_.GetBufferSize());
  writeArea_.assign(static_cast<std::size_t>(end - begin) * size, 0);
  for (auto at = begin; at != end; ++at) {
    (*at)->StoreImage(writeArea_.data() + static_cast<std::size_t>(at - begin) * size);
  }
}

template <typename TBufferType>
template <typename Transfer>
void TBufferCache<TBufferType>::MoveRunImages(TBufferRun begin, TBufferRun end, const Transfer &transfer) {
  // Storing an image marks the buffer clean.
  StoreRunImages(begin, end);
  try {
    transfer();
  } catch (...) {
    // Nothing reached its place: the buffers still hold the only copy of their changes.
    for (auto at = begin; at != end; ++at) {
      (*at)->dirty_ = true;
    }
    throw;
  }
}

template <typename TBufferType> void TBufferCache<TBufferType>::WriteRun(TBufferRun begin, TBufferRun end) {
  MoveRunImages(begin, end, [&] { WriteImages((*begin)->number_, writeArea_); });
}

template <typename TBufferType>
void TBufferCache<TBufferType>::WriteImages(std::int32_t first, const std::vector<std::uint8_t> &images) {
  io_.WriteImages(first, images);
  ++statistics_.WriteTransfers;
}

template <typename TBufferType> std::size_t TBufferCache<TBufferType>::MaxWriteRun() const {
  return static_cast<std::size_t>(std::max(1, cache_detail::MaxWriteBytes / io_.GetBufferSize()));
}

template <typename TBufferType> std::int32_t TBufferCache<TBufferType>::TransactionBufferLimit() const {
  const std::int64_t perBuffer =
      std::max(io_.GetBufferSize(), io_.GetPayloadSize()) + cache_detail::BufferBookkeepingBytes;
  const TCachePolicy policy = io_.Format().CachePolicy();
  return std::max(policy.MaxBuffers, static_cast<std::int32_t>(policy.TransactionCacheBytes / perBuffer));
}

template <typename TBufferType> bool TBufferCache<TBufferType>::MakeRoom() {
  if (!io_.Owner().InTransaction()) {
    return FlushBuffers(true);
  }
  if (io_.File().InMemory() || CachedCount() < TransactionBufferLimit()) {
    return false;
  }
  return SpillBuffers();
}

template <typename TBufferType> bool TBufferCache<TBufferType>::SpillBuffers() {
  // The least recently used quarter of the cache, of the changed buffers free to leave.
  const std::size_t wanted = std::max<std::size_t>(1, static_cast<std::size_t>(CachedCount()) / 4);
  std::vector<TBufferType *> chosen;
  for (TBufferType *candidate = tail_; candidate != nullptr && chosen.size() < wanted; candidate = candidate->newer_) {
    if (candidate->dirty_ && candidate->pinCount_ == 0 && !OverlapsReadWindow(*candidate)) {
      chosen.push_back(candidate);
    }
  }
  if (chosen.empty()) {
    return false;
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const TBufferType *a, const TBufferType *b) { return a->number_ < b->number_; });
  if (spill_ == nullptr) {
    spill_ = std::make_unique<TSpillFile>(DirectoryOf(io_.File().Name()), io_.GetBufferSize());
  }
  // Once the spill file holds their changes, they may leave the cache like clean ones.
  cache_detail::ForEachConsecutiveRun(chosen, MaxWriteRun(), [&](auto begin, auto end) {
    MoveRunImages(begin, end, [&] {
      if (!spill_->Write((*begin)->number_, static_cast<std::int32_t>(end - begin), writeArea_.data())) {
        io_.RaiseError(NEXORA_WRITEERR);
      }
    });
  });
  noneEvictable_ = false;
  return true;
}

template <typename TBufferType> void TBufferCache<TBufferType>::LoadSpilled(std::int32_t n, std::int32_t indexNumber) {
  TBufferType *loaded = AllocateBuffer(n, indexNumber, false);
  std::uint8_t *area = ReadAreaOf(static_cast<std::size_t>(io_.GetBufferSize()));
  if (!spill_->Read(n, 1, area)) {
    DiscardBuffer(loaded);
    io_.RaiseError(NEXORA_READERR);
  }
  InsertSorted(loaded);
  loaded->LoadImage(area);
  ++statistics_.Reads;
}

template <typename TBufferType>
std::int32_t TBufferCache<TBufferType>::SkipSpilled(std::int32_t n, std::int32_t runLength,
                                                    TReadDirection direction) const {
  if (spill_ == nullptr || spill_->Empty()) {
    return runLength;
  }
  if (direction == TReadDirection::Backward) {
    const std::int32_t prior = spill_->PriorBefore(n);
    return prior != 0 ? std::min(runLength, n - prior) : runLength;
  }
  const std::int32_t next = spill_->NextAfter(n);
  return next != 0 ? std::min(runLength, next - n) : runLength;
}

template <typename TBufferType> bool TBufferCache<TBufferType>::WriteSpilled() {
  if (spill_ == nullptr || spill_->Empty()) {
    return false;
  }
  // Spilled buffers changed again since are written from the cache instead.
  const auto changedInCache = [&](std::int32_t n) {
    const TBufferType *cached = CachedBuffer(n);
    return cached != nullptr && cached->dirty_;
  };
  const auto maxRun = static_cast<std::int32_t>(MaxWriteRun());
  std::vector<std::uint8_t> images;
  for (std::int32_t n = spill_->NextAfter(0); n != 0;) {
    if (changedInCache(n)) {
      n = spill_->NextAfter(n);
      continue;
    }
    std::int32_t count = 1;
    while (count < maxRun && spill_->Contains(n + count) && !changedInCache(n + count)) {
      ++count;
    }
    images.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(io_.GetBufferSize()));
    if (!spill_->Read(n, count, images.data())) {
      io_.RaiseError(NEXORA_READERR);
    }
    WriteImages(n, images);
    n = spill_->NextAfter(n + count - 1);
  }
  // Every spilled change is in the file now.
  spill_->Clear();
  return true;
}

template <typename TBufferType>
std::vector<std::pair<std::int64_t, std::int64_t>> TBufferCache<TBufferType>::DirtyRanges() const {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  const std::int64_t size = io_.GetBufferSize();
  std::int32_t last = 0;
  const auto add = [&](std::int32_t number) {
    if (number <= last) {
      return; // spilled and changed again in the cache: one range
    }
    if (!ranges.empty() && number == last + 1) {
      ranges.back().second += size;
    } else {
      ranges.emplace_back(io_.BufferOffset(number), size);
    }
    last = number;
  };
  // Changed buffers of the cache and of the spill file, merged in order of number.
  std::int32_t spilled = spill_ != nullptr ? spill_->NextAfter(0) : 0;
  for (const TSortedEntry &entry : sorted_) {
    if (entry.Buffer == nullptr || !entry.Buffer->dirty_) {
      continue;
    }
    for (; spilled != 0 && spilled < entry.Number; spilled = spill_->NextAfter(spilled)) {
      add(spilled);
    }
    add(entry.Number);
  }
  for (; spilled != 0; spilled = spill_->NextAfter(spilled)) {
    add(spilled);
  }
  return ranges;
}

template <typename TBufferType> bool TBufferCache<TBufferType>::OverlapsReadWindow(const TBufferType &buffer) const {
  if (readWindowLength_ == 0) {
    return false;
  }
  const std::int64_t size = io_.GetBufferSize();
  const std::int64_t start = io_.GetFirstOffset() + (buffer.number_ - 1) * size;
  return start < readWindowOffset_ + readWindowLength_ && readWindowOffset_ < start + size;
}

template <typename TBufferType> void TBufferCache<TBufferType>::FreeBuffers() {
  if (spill_ != nullptr) {
    spill_->Clear();
  }
  for (std::unique_ptr<TBufferType> &buffer : buffers_) {
    if (buffer->pinCount_ > 0) {
      released_.push_back(std::move(buffer));
    }
  }
  noneEvictable_ = false;
  sorted_.clear();
  vacant_ = 0;
  buffers_.clear();
  head_ = tail_ = nullptr;
}

template <typename TBufferType> void TBufferCache<TBufferType>::TrimBuffers() {
  const std::int32_t limit = io_.Format().CachePolicy().MaxBuffers;
  // One pass from the least recently used end picks the buffers to evict; both lists are
  // then compacted once, so trimming a large cache stays linear.
  std::vector<TBufferType *> evicted;
  for (TBufferType *candidate = tail_;
       candidate != nullptr && CachedCount() - static_cast<std::int32_t>(evicted.size()) > limit;) {
    TBufferType *newer = candidate->newer_;
    if (!candidate->dirty_ && candidate->pinCount_ == 0) {
      Unlink(candidate);
      evicted.push_back(candidate);
    }
    candidate = newer;
  }
  if (!evicted.empty()) {
    std::sort(evicted.begin(), evicted.end());
    const auto isEvicted = [&](const TBufferType *buffer) {
      return std::binary_search(evicted.begin(), evicted.end(), buffer);
    };
    std::erase_if(sorted_,
                  [&](const TSortedEntry &entry) { return entry.Buffer == nullptr || isEvicted(entry.Buffer); });
    vacant_ = 0;
    std::erase_if(buffers_, [&](const std::unique_ptr<TBufferType> &held) { return isEvicted(held.get()); });
  }
  capacity_ = std::max(CachedCount(), limit);
}

template <typename TBufferType> TBufferType *TBufferCache<TBufferType>::FindRecent(std::int32_t n) const {
  TBufferType *buffer = head_;
  for (std::int32_t depth = scanDepth_; buffer != nullptr && depth > 0; --depth, buffer = buffer->older_) {
    if (buffer->number_ == n) {
      return buffer;
    }
  }
  return nullptr;
}

template <typename TBufferType>
typename TBufferCache<TBufferType>::TBufferList::iterator TBufferCache<TBufferType>::FindSorted(std::int32_t n,
                                                                                                std::size_t &hint) {
  // Scans and evictions work at the ends of the list, and a walk moves one entry at a
  // time from where the last search of its kind ended, most often forward. The position
  // sought is the first entry not below n: n's own entry when it has one (numbers are
  // unique), looked for after and at the hint first; else, inside the list, the
  // positions after, at and before the hint before the binary search.
  const std::size_t size = sorted_.size();
  if (hint + 1 < size && sorted_[hint + 1].Number == n) {
    return sorted_.begin() + static_cast<std::ptrdiff_t>(++hint);
  }
  if (hint < size && sorted_[hint].Number == n) {
    return sorted_.begin() + static_cast<std::ptrdiff_t>(hint);
  }
  if (size == 0 || n > sorted_.back().Number) {
    return sorted_.end();
  }
  if (n <= sorted_.front().Number) {
    return sorted_.begin();
  }
  for (const std::size_t near : {hint + 1, hint, hint - 1}) {
    if (near >= 1 && near < size && sorted_[near].Number >= n && sorted_[near - 1].Number < n) {
      hint = near;
      return sorted_.begin() + static_cast<std::ptrdiff_t>(near);
    }
  }
  const auto found =
      std::lower_bound(sorted_.begin(), sorted_.end(), n,
                       [](const TSortedEntry &entry, std::int32_t wanted) { return entry.Number < wanted; });
  hint = static_cast<std::size_t>(found - sorted_.begin());
  return found;
}

template <typename TBufferType> TBufferType *TBufferCache<TBufferType>::CachedBuffer(std::int32_t n) {
  const auto found = FindSorted(n);
  return found != sorted_.end() && found->Number == n ? found->Buffer : nullptr;
}

template <typename TBufferType> void TBufferCache<TBufferType>::InsertSorted(TBufferType *buffer) {
  const auto found = FindSorted(buffer->number_);
  if (found != sorted_.end() && found->Number == buffer->number_ && found->Buffer == nullptr) {
    found->Buffer = buffer; // the number's vacant entry
    --vacant_;
    return;
  }
  sorted_.insert(found, TSortedEntry{buffer->number_, buffer});
}

template <typename TBufferType> void TBufferCache<TBufferType>::VacateSorted(TBufferType *buffer) {
  FindSorted(buffer->number_, lastVacated_)->Buffer = nullptr;
  ++vacant_;
  if (vacant_ * 2 > sorted_.size()) {
    std::erase_if(sorted_, [](const TSortedEntry &entry) { return entry.Buffer == nullptr; });
    vacant_ = 0;
  }
}

template <typename TBufferType> void TBufferCache<TBufferType>::LinkAtHead(TBufferType *buffer) {
  buffer->older_ = head_;
  buffer->newer_ = nullptr;
  if (head_ != nullptr) {
    head_->newer_ = buffer;
  }
  head_ = buffer;
  if (tail_ == nullptr) {
    tail_ = buffer;
  }
}

template <typename TBufferType> void TBufferCache<TBufferType>::Unlink(TBufferType *buffer) {
  (buffer->newer_ != nullptr ? buffer->newer_->older_ : head_) = buffer->older_;
  (buffer->older_ != nullptr ? buffer->older_->newer_ : tail_) = buffer->newer_;
  buffer->newer_ = buffer->older_ = nullptr;
}

template <typename TBufferType> void TBufferCache<TBufferType>::MoveToHead(TBufferType *buffer) {
  if (head_ == buffer) {
    return;
  }
  Unlink(buffer);
  LinkAtHead(buffer);
}

} // namespace nexora
