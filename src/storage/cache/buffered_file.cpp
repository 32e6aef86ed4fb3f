#include "storage/cache/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "platform/os/file_paths.h"

namespace nexora {
namespace {

// How many bytes of buffers a transaction keeps in one file's cache before the least
// recently used changed ones move to the spill file: enough that ordinary transactions
// never spill, little enough that three files of a table stay well under 100 MiB.
constexpr std::int64_t TransactionCacheBytes = std::int64_t{16} << 20;
// What a cached buffer costs beyond its content: its object, its list entries and the
// allocator's rounding. Small records cost more in bookkeeping than in bytes.
constexpr std::int64_t BufferBookkeepingBytes = 128;

// The most bytes one write of buffers moves, so that writing out a large cache needs
// only a small area.
constexpr std::int32_t MaxWriteBytes = 1 << 20;

// Calls action(begin, end) for each run of consecutive buffer numbers in buffers, which
// are sorted by number, runs no longer than maxRun buffers.
template <typename Action>
void ForEachConsecutiveRun(const std::vector<TBuffer *> &buffers, std::size_t maxRun, const Action &action) {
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

} // namespace

TBufferedFile::TBufferedFile(TDataEngine &engine, std::string name, bool inMemory, TBufferCacheOwner &owner)
    : TEngineFile(engine, std::move(name), inMemory), owner_(owner) {}

TBufferedFile::~TBufferedFile() { FreeBuffers(); }

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer() { return std::make_unique<TBuffer>(*this, GetPayloadSize()); }

const std::uint8_t *TBufferedFile::ClearImage(const std::uint8_t *image) {
  void *cipher = owner_.CryptoContext();
  if (cipher == nullptr) {
    return image;
  }
  const auto size = static_cast<std::size_t>(GetBufferSize());
  clearImage_.resize(size);
  std::memcpy(clearImage_.data(), image, size);
  Engine().DecryptBuffer(cipher, clearImage_.data(), GetBufferSize());
  return clearImage_.data();
}

void TBufferedFile::DecipherImage(std::uint8_t *image, std::int32_t length) {
  if (void *cipher = owner_.CryptoContext()) {
    Engine().DecryptBuffer(cipher, image, length);
  }
}

void TBufferedFile::EncipherImage(std::uint8_t *image, std::int32_t length) {
  if (void *cipher = owner_.CryptoContext()) {
    Engine().EncryptBuffer(cipher, image, length);
  }
}

void TBufferedFile::CheckGrowth() { CheckFileSizeLimit(); }

void TBufferedFile::CheckFileSizeLimit() {
  if (GetEndOffset() > Engine().Limits().MaxTableFileSize) {
    RaiseError(NEXORA_TABLEFULL);
  }
}

void TBufferedFile::ReadArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) {
  {
    TEngineFileIO io(*this);
    Seek(0, offset);
    ReadBuffer(bytes, length, false);
  }
  if (cipher != nullptr) {
    Engine().DecryptBuffer(cipher, bytes, length);
  }
}

void TBufferedFile::WriteArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) {
  if (cipher != nullptr) {
    Engine().EncryptBuffer(cipher, bytes, length);
  }
  owner_.BeforeWrite(*this, offset, length);
  {
    TEngineFileIO io(*this);
    Seek(0, offset);
    WriteBuffer(bytes, length);
  }
  owner_.MarkWritten();
}

std::int32_t TBufferedFile::CacheLimit(std::int32_t sizeLimit, std::int32_t countLimit, std::int32_t overhead) const {
  const std::int32_t payload = GetPayloadSize();
  if (payload == 0) {
    return countLimit;
  }
  return std::max(1, std::min(sizeLimit / (payload + overhead), countLimit));
}

std::int32_t TBufferedFile::GetDefaultReadAhead() const { return 1; }

std::int32_t TBufferedFile::GetReadAhead(TReadDirection /*direction*/) {
  return readAheadWanted_ > 0 ? std::min(readAheadWanted_, defaultReadAhead_) : defaultReadAhead_;
}

bool TBufferedFile::KeepsReadAhead(const std::uint8_t * /*image*/) { return true; }

void TBufferedFile::ResetCache() {
  statistics_ = {};
  capacity_ = GetMaxBuffers();
  defaultReadAhead_ = GetDefaultReadAhead();
}

void TBufferedFile::EmptyFile() {
  owner_.BeforeTruncate(*this, GetFirstOffset());
  {
    TEngineFileIO io(*this);
    Seek(0, GetFirstOffset());
    WriteBuffer(nullptr, 0);
  }
  if (owner_.ForceFlush()) {
    FlushFile();
  }
  owner_.MarkWritten();
}

std::int64_t TBufferedFile::GetEndOffset() const {
  return GetFirstOffset() + static_cast<std::int64_t>(GetBufferCount()) * GetBufferSize();
}

TBuffer *TBufferedFile::GetBuffer(TChangeCheck check, std::int32_t indexNumber, std::int32_t n, bool readAheadAllowed,
                                  TReadDirection direction) {
  if (n <= 0) {
    RaiseCorrupt();
  }
  const std::int32_t count = GetBufferCount();
  if (n == count + 1) {
    CheckGrowth();
    TBuffer *appended = AllocateBuffer(n, indexNumber, true);
    InsertSorted(appended);
    ++appended->pinCount_;
    AddBufferCount();
    ++statistics_.Requests;
    return appended;
  }

  if (TBuffer *cached = PinCached(n)) {
    return cached;
  }
  if (!owner_.StrictChangeDetection() && check == TChangeCheck::OnMiss && owner_.TableChanged()) {
    return nullptr;
  }
  if (spill_ != nullptr && spill_->Contains(n)) {
    LoadSpilled(n, indexNumber);
  } else {
    std::int32_t runLength = 1;
    if (readAheadAllowed && direction != TReadDirection::None) {
      runLength = std::min(GetReadAhead(direction), count - n + 1);
      // A backward run must not reach before buffer 1, into the file's prefix.
      if (direction == TReadDirection::Backward) {
        runLength = std::min(runLength, n);
      }
      runLength = std::max(SkipSpilled(n, runLength, direction), 1);
    }
    ReadRun(n, runLength, direction, indexNumber);
  }
  TBuffer *loaded = PinCached(n);
  if (loaded == nullptr) {
    RaiseCorrupt();
  }
  return loaded;
}

TBuffer *TBufferedFile::PinCached(std::int32_t n) {
  TBuffer *buffer = FindRecent(n);
  if (buffer == nullptr) {
    buffer = CachedBuffer(n);
  }
  if (buffer == nullptr) {
    return nullptr;
  }
  MoveToHead(buffer);
  ++buffer->pinCount_;
  ++statistics_.Requests;
  return buffer;
}

bool TBufferedFile::IsCached(std::int32_t n) { return CachedBuffer(n) != nullptr; }

void TBufferedFile::ReleaseBuffer(TBuffer *buffer) {
  if (buffer != nullptr && buffer->pinCount_ > 0) {
    --buffer->pinCount_;
    if (buffer->pinCount_ == 0 && !buffer->dirty_) {
      noneEvictable_ = false;
    }
  }
}

void TBufferedFile::ReadRun(std::int32_t n, std::int32_t count, TReadDirection direction, std::int32_t indexNumber) {
  const std::int32_t size = GetBufferSize();
  const bool backward = direction == TReadDirection::Backward;
  const TRun run{backward ? n - count + 1 : n, count, backward};
  readWindowOffset_ = GetFirstOffset() + static_cast<std::int64_t>(run.First - 1) * size;
  readWindowLength_ = static_cast<std::int64_t>(count) * size;
  struct TWindowReset {
    TBufferedFile &file;
    ~TWindowReset() {
      file.readWindowOffset_ = file.readWindowLength_ = 0;
      // Buffers read ahead are clean and unpinned.
      file.noneEvictable_ = false;
    }
  } windowReset{*this};

  std::uint8_t *area = ReadAreaOf(static_cast<std::size_t>(readWindowLength_));
  std::int32_t received = 0;
  {
    TEngineFileIO io(*this);
    Seek(0, readWindowOffset_);
    received = ReadBuffer(area, static_cast<std::int32_t>(readWindowLength_), true);
  }
  const std::int32_t whole = ReceivedBuffers(received, run);
  // Buffers new to the cache are taken in load order, so that the asked one ends up the
  // most recently used, and stay pinned until the run is loaded, so that taking one cannot
  // evict another; then they join the sorted list together.
  runBuffers_.clear();
  try {
    ForEachInLoadOrder(run, whole, [&](std::int32_t number) {
      const std::uint8_t *image = area + static_cast<std::size_t>(number - run.First) * size;
      if (number != run.Asked() && !KeepsReadAhead(image)) {
        return; // left out; a copy already cached stays as it is
      }
      if (TBuffer *cachedBuffer = CachedBuffer(number)) {
        if (!cachedBuffer->dirty_ && cachedBuffer->pinCount_ == 0) {
          cachedBuffer->LoadImage(image);
          ++statistics_.Reads;
        }
        return;
      }
      TBuffer *loaded = AllocateBuffer(number, indexNumber, false);
      ++loaded->pinCount_;
      runBuffers_.push_back(loaded);
      loaded->LoadImage(image);
      ++statistics_.Reads;
    });
  } catch (...) {
    for (TBuffer *buffer : runBuffers_) {
      DiscardBuffer(buffer);
    }
    throw;
  }
  InsertRunSorted();
}

void TBufferedFile::InsertRunSorted() {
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
    for (TBuffer *buffer : runBuffers_) {
      InsertSorted(buffer);
    }
  }
  for (TBuffer *buffer : runBuffers_) {
    --buffer->pinCount_;
  }
}

std::int32_t TBufferedFile::ReceivedBuffers(std::int32_t received, const TRun &run) {
  ++statistics_.ReadTransfers;
  statistics_.BytesRead += received;
  const std::int32_t whole = received / GetBufferSize();
  if (received < static_cast<std::int64_t>(run.Count) * GetBufferSize()) {
    // Buffers appended in the cache are not yet in the file while an exclusive or
    // transaction owner has unflushed writes, and in any open when the run's missing
    // buffers are all changed ones of this cache; anywhere else a short read is damage.
    const bool mayBeShort = ((owner_.OpenedExclusively() || owner_.InTransaction()) && owner_.WrittenSinceFlush()) ||
                            AllChangedInCache(run.First + whole, run.Count - whole);
    if (!mayBeShort) {
      RaiseError(NEXORA_READERR);
    }
  }
  return whole;
}

bool TBufferedFile::AllChangedInCache(std::int32_t first, std::int32_t count) {
  for (std::int32_t n = first; n < first + count; ++n) {
    const TBuffer *buffer = CachedBuffer(n);
    if (buffer == nullptr || !buffer->dirty_) {
      return false;
    }
  }
  return true;
}

std::uint8_t *TBufferedFile::ReadAreaOf(std::size_t length) {
  if (readArea_.size() < length) {
    readArea_.resize(length);
  }
  return readArea_.data();
}

TBuffer *TBufferedFile::AllocateBuffer(std::int32_t n, std::int32_t indexNumber, bool clear) {
  TBuffer *buffer = nullptr;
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
      capacity_ += GetGrowthStep();
      buffer = CreateBuffer();
    }
  }
  if (clear) {
    buffer->Clear(indexNumber);
  }
  buffer->number_ = n;
  return buffer;
}

TBuffer *TBufferedFile::CreateBuffer() {
  buffers_.push_back(NewBuffer());
  TBuffer *buffer = buffers_.back().get();
  LinkAtHead(buffer);
  return buffer;
}

void TBufferedFile::DiscardBuffer(TBuffer *buffer) {
  Unlink(buffer);
  const auto owned = std::find_if(buffers_.begin(), buffers_.end(),
                                  [buffer](const std::unique_ptr<TBuffer> &held) { return held.get() == buffer; });
  std::swap(*owned, buffers_.back());
  buffers_.pop_back();
}

TBuffer *TBufferedFile::TakeEvictable() {
  // While a transaction keeps every buffer dirty, a scan that found nothing stays
  // fruitless until a buffer is released clean, read or written; growing the cache by its
  // step then needs no scan of the whole list each time.
  if (noneEvictable_) {
    return nullptr;
  }
  for (TBuffer *candidate = tail_; candidate != nullptr; candidate = candidate->newer_) {
    if (!candidate->dirty_ && candidate->pinCount_ == 0) {
      VacateSorted(candidate);
      return candidate;
    }
  }
  noneEvictable_ = true;
  return nullptr;
}

bool TBufferedFile::FlushBuffers(bool evicting) {
  std::vector<TBuffer *> collected;
  for (const TSortedEntry &entry : sorted_) {
    TBuffer *buffer = entry.Buffer;
    if (buffer == nullptr || !buffer->dirty_ || OverlapsReadWindow(*buffer)) {
      continue;
    }
    if (buffer->pinCount_ > 0) {
      if (!evicting) {
        RaiseCorrupt();
      }
      continue;
    }
    collected.push_back(buffer);
  }
  const bool spilledWritten = WriteSpilled();
  if (collected.empty()) {
    return spilledWritten;
  }
  ForEachConsecutiveRun(collected, MaxWriteRun(), [&](auto begin, auto end) { WriteRun(begin, end); });
  noneEvictable_ = false;
  return true;
}

void TBufferedFile::StoreRunImages(TBufferRun begin, TBufferRun end) {
  const auto size = static_cast<std::size_t>(GetBufferSize());
  writeArea_.assign(static_cast<std::size_t>(end - begin) * size, 0);
  for (auto at = begin; at != end; ++at) {
    (*at)->StoreImage(writeArea_.data() + static_cast<std::size_t>(at - begin) * size);
  }
}

template <typename Transfer>
void TBufferedFile::MoveRunImages(TBufferRun begin, TBufferRun end, const Transfer &transfer) {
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

void TBufferedFile::WriteRun(TBufferRun begin, TBufferRun end) {
  MoveRunImages(begin, end, [&] { WriteImages((*begin)->number_, writeArea_); });
}

void TBufferedFile::WriteImages(std::int32_t first, const std::vector<std::uint8_t> &images) {
  const std::int64_t offset = GetFirstOffset() + static_cast<std::int64_t>(first - 1) * GetBufferSize();
  owner_.BeforeWrite(*this, offset, static_cast<std::int64_t>(images.size()));
  {
    TEngineFileIO io(*this);
    Seek(0, offset);
    WriteBuffer(images.data(), static_cast<std::int32_t>(images.size()));
  }
  owner_.MarkWritten();
  ++statistics_.WriteTransfers;
}

std::size_t TBufferedFile::MaxWriteRun() const {
  return static_cast<std::size_t>(std::max(1, MaxWriteBytes / GetBufferSize()));
}

std::int64_t TBufferedFile::GetTransactionCacheBytes() const { return TransactionCacheBytes; }

std::int32_t TBufferedFile::TransactionBufferLimit() const {
  const std::int64_t perBuffer = std::max(GetBufferSize(), GetPayloadSize()) + BufferBookkeepingBytes;
  return std::max(GetMaxBuffers(), static_cast<std::int32_t>(GetTransactionCacheBytes() / perBuffer));
}

bool TBufferedFile::MakeRoom() {
  if (!owner_.InTransaction()) {
    return FlushBuffers(true);
  }
  if (InMemory() || CachedCount() < TransactionBufferLimit()) {
    return false;
  }
  return SpillBuffers();
}

bool TBufferedFile::SpillBuffers() {
  // The least recently used quarter of the cache, of the changed buffers free to leave.
  const std::size_t wanted = std::max<std::size_t>(1, static_cast<std::size_t>(CachedCount()) / 4);
  std::vector<TBuffer *> chosen;
  for (TBuffer *candidate = tail_; candidate != nullptr && chosen.size() < wanted; candidate = candidate->newer_) {
    if (candidate->dirty_ && candidate->pinCount_ == 0 && !OverlapsReadWindow(*candidate)) {
      chosen.push_back(candidate);
    }
  }
  if (chosen.empty()) {
    return false;
  }
  std::sort(chosen.begin(), chosen.end(), [](const TBuffer *a, const TBuffer *b) { return a->number_ < b->number_; });
  if (spill_ == nullptr) {
    spill_ = std::make_unique<TSpillFile>(DirectoryOf(Name()), GetBufferSize());
  }
  // Once the spill file holds their changes, they may leave the cache like clean ones.
  ForEachConsecutiveRun(chosen, MaxWriteRun(), [&](auto begin, auto end) {
    MoveRunImages(begin, end, [&] {
      if (!spill_->Write((*begin)->number_, static_cast<std::int32_t>(end - begin), writeArea_.data())) {
        RaiseError(NEXORA_WRITEERR);
      }
    });
  });
  noneEvictable_ = false;
  return true;
}

void TBufferedFile::LoadSpilled(std::int32_t n, std::int32_t indexNumber) {
  TBuffer *loaded = AllocateBuffer(n, indexNumber, false);
  std::uint8_t *area = ReadAreaOf(static_cast<std::size_t>(GetBufferSize()));
  if (!spill_->Read(n, 1, area)) {
    DiscardBuffer(loaded);
    RaiseError(NEXORA_READERR);
  }
  InsertSorted(loaded);
  loaded->LoadImage(area);
  ++statistics_.Reads;
}

std::int32_t TBufferedFile::SkipSpilled(std::int32_t n, std::int32_t runLength, TReadDirection direction) const {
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

bool TBufferedFile::WriteSpilled() {
  if (spill_ == nullptr || spill_->Empty()) {
    return false;
  }
  // Spilled buffers changed again since are written from the cache instead.
  const auto changedInCache = [&](std::int32_t n) {
    const TBuffer *cached = CachedBuffer(n);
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
    images.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(GetBufferSize()));
    if (!spill_->Read(n, count, images.data())) {
      RaiseError(NEXORA_READERR);
    }
    WriteImages(n, images);
    n = spill_->NextAfter(n + count - 1);
  }
  // Every spilled change is in the file now.
  spill_->Clear();
  return true;
}

std::vector<std::pair<std::int64_t, std::int64_t>> TBufferedFile::DirtyRanges() const {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  const std::int64_t size = GetBufferSize();
  std::int32_t last = 0;
  const auto add = [&](std::int32_t number) {
    if (number <= last) {
      return; // spilled and changed again in the cache: one range
    }
    if (!ranges.empty() && number == last + 1) {
      ranges.back().second += size;
    } else {
      ranges.emplace_back(GetFirstOffset() + static_cast<std::int64_t>(number - 1) * size, size);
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

bool TBufferedFile::OverlapsReadWindow(const TBuffer &buffer) const {
  if (readWindowLength_ == 0) {
    return false;
  }
  const std::int64_t size = GetBufferSize();
  const std::int64_t start = GetFirstOffset() + (buffer.number_ - 1) * size;
  return start < readWindowOffset_ + readWindowLength_ && readWindowOffset_ < start + size;
}

void TBufferedFile::FreeBuffers() {
  if (spill_ != nullptr) {
    spill_->Clear();
  }
  noneEvictable_ = false;
  sorted_.clear();
  vacant_ = 0;
  buffers_.clear();
  head_ = tail_ = nullptr;
}

void TBufferedFile::TrimBuffers() {
  const std::int32_t limit = GetMaxBuffers();
  // One pass from the least recently used end picks the buffers to evict; both lists are
  // then compacted once, so trimming a large cache stays linear.
  std::vector<TBuffer *> evicted;
  for (TBuffer *candidate = tail_;
       candidate != nullptr && CachedCount() - static_cast<std::int32_t>(evicted.size()) > limit;) {
    TBuffer *newer = candidate->newer_;
    if (!candidate->dirty_ && candidate->pinCount_ == 0) {
      Unlink(candidate);
      evicted.push_back(candidate);
    }
    candidate = newer;
  }
  if (!evicted.empty()) {
    std::sort(evicted.begin(), evicted.end());
    const auto isEvicted = [&](const TBuffer *buffer) {
      return std::binary_search(evicted.begin(), evicted.end(), buffer);
    };
    std::erase_if(sorted_,
                  [&](const TSortedEntry &entry) { return entry.Buffer == nullptr || isEvicted(entry.Buffer); });
    vacant_ = 0;
    std::erase_if(buffers_, [&](const std::unique_ptr<TBuffer> &held) { return isEvicted(held.get()); });
  }
  capacity_ = std::max(CachedCount(), limit);
}

TBuffer *TBufferedFile::FindRecent(std::int32_t n) const {
  TBuffer *buffer = head_;
  for (std::int32_t depth = GetScanDepth(); buffer != nullptr && depth > 0; --depth, buffer = buffer->older_) {
    if (buffer->number_ == n) {
      return buffer;
    }
  }
  return nullptr;
}

TBufferedFile::TBufferList::iterator TBufferedFile::FindSorted(std::int32_t n, std::size_t &hint) {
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

TBuffer *TBufferedFile::CachedBuffer(std::int32_t n) {
  const auto found = FindSorted(n);
  return found != sorted_.end() && found->Number == n ? found->Buffer : nullptr;
}

void TBufferedFile::InsertSorted(TBuffer *buffer) {
  const auto found = FindSorted(buffer->number_);
  if (found != sorted_.end() && found->Number == buffer->number_ && found->Buffer == nullptr) {
    found->Buffer = buffer; // the number's vacant entry
    --vacant_;
    return;
  }
  sorted_.insert(found, TSortedEntry{buffer->number_, buffer});
}

void TBufferedFile::VacateSorted(TBuffer *buffer) {
  FindSorted(buffer->number_, lastVacated_)->Buffer = nullptr;
  ++vacant_;
  if (vacant_ * 2 > sorted_.size()) {
    std::erase_if(sorted_, [](const TSortedEntry &entry) { return entry.Buffer == nullptr; });
    vacant_ = 0;
  }
}

void TBufferedFile::LinkAtHead(TBuffer *buffer) {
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

void TBufferedFile::Unlink(TBuffer *buffer) {
  (buffer->newer_ != nullptr ? buffer->newer_->older_ : head_) = buffer->older_;
  (buffer->older_ != nullptr ? buffer->older_->newer_ : tail_) = buffer->newer_;
  buffer->newer_ = buffer->older_ = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer *buffer) {
  if (head_ == buffer) {
    return;
  }
  Unlink(buffer);
  LinkAtHead(buffer);
}

} // namespace nexora
