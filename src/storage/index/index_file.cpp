/*
 * Keeps an index file's header, slot roots and counters, and pins its pages through the buffer
 * cache. The header lives in header_ in clear. Setters change it in memory and raise the pending
 * byte, and WriteHeader later stores it with the change counter raised by one. CreateFile and
 * OpenFile free the cache before they fix the page size, so pages of two sizes never mix; OpenFile
 * closes the file again on any exception. Pages are numbered from 1 to NextPageNumber - 1.
 * AllocatePage takes the free-list head before it grows the file, and ReleasePage pushes a page
 * onto that head.
 */
#include "storage/index/index_file.h"

#include "storage/cache/buffer_cache_impl.h"

#include <algorithm>

#include "crypto/md5.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

// Explicit instantiation matching the extern template in the header, so TBufferCache<TPage> is
// compiled once, here, where its implementation header is included.
template class TBufferCache<TPage>;

// The factory builds each cache page from the cache's I/O object and this file, which serves as
// the page geometry source.
TIndexFile::TIndexFile(TDataEngine &engine, std::string name, bool inMemory, TBufferCacheOwner &owner,
                       const TIndexFileContext &context)
    : TEngineFile(engine, std::move(name), inMemory), context_(context),
      cache_(*this, owner, *this, [this](TBufferIO &io) { return std::make_unique<TPage>(io, *this); }) {}

void TIndexFile::TakePageSize() {
  const std::int32_t pageSize = context_.IndexPageSize();
  // A page size of 4096 passes; 512 or 32768 raise NEXORA_HEADERCORRUPT, and pageSize_ keeps its
  // earlier value.
  if (pageSize < IndexMinPageSize || pageSize > IndexMaxPageSize) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
  pageSize_ = pageSize;
}

void TIndexFile::CreateFile() {
  // Pages of an earlier size must be gone before the size changes.
  cache_.FreeBuffers();
  TakePageSize();
  TEngineFile::CreateFile();
  header_.fill(0);
  header_[IndexVersionOffset] = CurrentTableVersion;
  const TDigest &signature = Engine().SignatureDigest();
  std::copy(signature.begin(), signature.end(), header_.begin() + IndexSignatureOffset);
  // Next page 1 means no page exists yet: GetBufferCount gives 1 - 1 = 0, and page 0 is never a
  // valid page.
  SetHeaderInt(IndexNextPageOffset, 1);
  SetPending();
  defs_.fill(TIndexDef());
  defsChanged_ = true;
  cache_.ResetCache();
}

void TIndexFile::OpenFile() {
  if (IsOpen()) {
    return;
  }
  cache_.FreeBuffers();
  TakePageSize();
  TEngineFile::OpenFile();
  try {
    ReadHeader();
    CheckHeader();
    // The count byte can hold up to 255, so a value above the limit is damage caught before the
    // definitions are read.
    if (SecondaryCount() > MaxSecondaryIndexes) {
      RaiseError(NEXORA_HEADERCORRUPT);
    }
    ReadIndexDefs();
  } catch (...) {
    CloseFile();
    throw;
  }
  cache_.ResetCache();
}

void TIndexFile::CloseFile() {
  cache_.FreeBuffers();
  TEngineFile::CloseFile();
}

void TIndexFile::RaiseCorrupt() const { RaiseError(NEXORA_INDEXCORRUPT); }

void TIndexFile::AddBufferCount() {
  // With next page 5, pages 1 to 4 exist; the appended buffer is page 5, and next becomes 6.
  SetHeaderInt(IndexNextPageOffset, NextPageNumber() + 1);
  SetPending();
}

TCachePolicy TIndexFile::CachePolicy() const {
  const TEngineSettings &settings = Engine().Settings();
  return {.MaxBuffers = CacheLimit(GetPayloadSize(), settings.MaxTableIndexBufferSize,
                                   settings.MaxTableIndexBufferCount, IndexBufferOverhead),
          .DefaultReadAhead = 1,
          .ScanDepth = IndexScanDepth,
          .GrowthStep = IndexGrowthStep};
}

std::uint32_t TIndexFile::GetChangeCounter() const {
  return LoadLittleEndian<std::uint32_t>(header_.data() + IndexChangeCounterOffset);
}

std::int32_t TIndexFile::ReadAhead(const TReadAheadState &state) const {
  // Default 1, wanted 10 and capacity 20 give min(10, 5) = 5, then max(1, 5) = 5; with wanted 0
  // the default 1 wins.
  return std::max(state.Default, std::min(state.Wanted, state.Capacity / 4));
}

void TIndexFile::ReadHeader() {
  std::array<std::uint8_t, IndexHeaderSize> image{};
  cache_.IO().ReadArea(0, image.data(), IndexHeaderSize, cache_.IO().Cipher());
  header_ = image;
  // The pending byte is a working flag kept in memory; a header just read counts as unchanged.
  header_[IndexPendingOffset] = 0;
}

bool TIndexFile::WriteHeader(bool force) {
  if (!force && header_[IndexPendingOffset] == 0) {
    return false;
  }
  // The counter is raised before the copy, so memory and file agree; ReloadHeader detects a write
  // by this counter. The image goes out with its pending byte set, and ReadHeader clears that byte
  // on the way in.
  StoreLittleEndian(header_.data() + IndexChangeCounterOffset, GetChangeCounter() + 1);
  std::array<std::uint8_t, IndexHeaderSize> image = header_;
  cache_.IO().WriteArea(0, image.data(), IndexHeaderSize, cache_.IO().Cipher());
  header_[IndexPendingOffset] = 0;
  return true;
}

void TIndexFile::TouchHeader() {
  StoreLittleEndian(header_.data() + IndexChangeCounterOffset, GetChangeCounter() + 1);
  SetPending();
  // The header is only marked pending here; its bytes reach the file with the next WriteHeader.
  cache_.IO().Owner().MarkWritten();
}

void TIndexFile::EmptyFile() {
  // Cached pages lie beyond the new end; a later flush must not write them back.
  cache_.FreeBuffers();
  cache_.IO().TruncateAtFirstBuffer();
  header_[IndexVersionOffset] = CurrentTableVersion;
  // The counter restarts at 0, so the next WriteHeader stores 1.
  StoreLittleEndian<std::uint32_t>(header_.data() + IndexChangeCounterOffset, 0);
  SetHeaderInt(IndexNextPageOffset, 1);
  SetHeaderInt(IndexFreePageOffset, 0);
  // No page survives the truncation, so every root and data root is zeroed, like the free-list
  // head.
  for (std::int32_t slot = 0; slot < IndexSlotCount; ++slot) {
    SetHeaderInt(IndexRootsOffset + 4 * static_cast<std::size_t>(slot), 0);
    SetHeaderInt(IndexDataRootsOffset + 4 * static_cast<std::size_t>(slot), 0);
  }
  SetPending();
}

void TIndexFile::CheckHeader() {
  TDigest signature{};
  std::copy_n(header_.begin() + IndexSignatureOffset, signature.size(), signature.begin());
  // A nonzero code from the engine's identity check is raised as it stands.
  if (const TErrorCode code = Engine().CheckTableIdentity(header_[IndexVersionOffset], signature)) {
    RaiseError(code);
  }
}

bool TIndexFile::ReloadHeader() {
  const std::uint32_t before = GetChangeCounter();
  ReadHeader();
  // True when some write of the header happened since the last read; the read overwrites any
  // unsaved changes in memory.
  return GetChangeCounter() != before;
}

// --- roots and counters

std::int32_t TIndexFile::Root(std::int32_t slot) const {
  // Slots run from 0 to IndexSlotCount - 1, each root 4 bytes wide: slot 3 lies 12 bytes past
  // IndexRootsOffset.
  CheckSlot(slot, IndexSlotCount - 1);
  return HeaderInt(IndexRootsOffset + 4 * static_cast<std::size_t>(slot));
}

void TIndexFile::SetRoot(std::int32_t slot, std::int32_t page) {
  CheckSlot(slot, IndexSlotCount - 1);
  SetHeaderInt(IndexRootsOffset + 4 * static_cast<std::size_t>(slot), page);
}

std::int32_t TIndexFile::DataRoot(std::int32_t slot) const {
  CheckSlot(slot, IndexSlotCount - 1);
  return HeaderInt(IndexDataRootsOffset + 4 * static_cast<std::size_t>(slot));
}

void TIndexFile::SetDataRoot(std::int32_t slot, std::int32_t page) {
  CheckSlot(slot, IndexSlotCount - 1);
  SetHeaderInt(IndexDataRootsOffset + 4 * static_cast<std::size_t>(slot), page);
}

std::int32_t TIndexFile::FreePageHead() const { return HeaderInt(IndexFreePageOffset); }

void TIndexFile::SetFreePageHead(std::int32_t page) { SetHeaderInt(IndexFreePageOffset, page); }

std::int32_t TIndexFile::SecondaryCount() const { return header_[IndexSecondaryCountOffset]; }

void TIndexFile::SetSecondaryCount(std::int32_t count) {
  // The value is clamped to 0 through MaxSecondaryIndexes before it is stored in one byte; pending
  // is set only on a real change.
  const auto value = static_cast<std::uint8_t>(std::clamp(count, 0, MaxSecondaryIndexes));
  if (header_[IndexSecondaryCountOffset] != value) {
    header_[IndexSecondaryCountOffset] = value;
    SetPending();
  }
}

std::int32_t TIndexFile::NextPageNumber() const { return HeaderInt(IndexNextPageOffset); }

void TIndexFile::SetHeaderInt(std::size_t offset, std::int32_t value) {
  // Storing an unchanged value leaves the pending flag alone, so a set that changes nothing forces
  // no header write.
  if (HeaderInt(offset) != value) {
    StoreLittleEndian(header_.data() + offset, value);
    SetPending();
  }
}

std::int32_t TIndexFile::HeaderInt(std::size_t offset) const {
  return LoadLittleEndian<std::int32_t>(header_.data() + offset);
}

// --- pages

TPageGeometry TIndexFile::PageGeometry(std::int32_t indexNumber) const {
  // A number outside the slots gives a zero geometry instead of raising.
  if (indexNumber < 0 || indexNumber >= IndexSlotCount) {
    return {};
  }
  const TIndexDef &def = defs_[static_cast<std::size_t>(indexNumber)];
  return {.KeyLength = def.KeyLength(),
          .Unique = def.Unique(),
          .FullText = indexNumber == TextIndexSlot,
          .Compression = def.Compression()};
}

TPin<TPage> TIndexFile::PinPage(TChangeCheck check, std::int32_t indexNumber, std::int32_t n, bool readAhead,
                                TReadDirection direction) {
  // A tree pointer never names the page one past the end: that would append a page.
  if (!IsValidPage(n)) {
    RaiseCorrupt();
  }
  // An empty pin means the change check found the table changed; the caller gets it back and must
  // restart.
  TPin<TPage> page = cache_.GetBuffer(check, indexNumber, n, readAhead, direction);
  if (!page) {
    return page;
  }
  // Raw pages and any kind code above them are refused here; Bind fails when the entries do not
  // fit the geometry.
  if (page->KindByte() >= static_cast<std::uint8_t>(TPageKind::Raw) || !page->Bind(PageGeometry(indexNumber))) {
    RaiseCorrupt();
  }
  return page;
}

TPin<TPage> TIndexFile::PinRawPage(std::int32_t n) {
  if (!IsValidPage(n)) {
    RaiseCorrupt();
  }
  // Raw pages form slot 31's chain, so they take that slot's geometry, with no change check and no
  // read-ahead.
  TPin<TPage> page = cache_.GetBuffer(TChangeCheck::None, TextIndexSlot, n, false, TReadDirection::None);
  if (!page) {
    RaiseCorrupt();
  }
  if (page->Kind() != TPageKind::Raw || !page->Bind(PageGeometry(TextIndexSlot))) {
    RaiseCorrupt();
  }
  return page;
}

TPin<TPage> TIndexFile::AllocatePage(std::int32_t indexNumber) {
  const std::int32_t head = FreePageHead();
  // A head outside 1 to next - 1 is header damage (8961), not page damage.
  if (head != 0 && !IsValidPage(head)) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
  // With head 0 and next 7, page 7 is fetched, one past the end, so the cache appends a new page.
  const std::int32_t n = head != 0 ? head : NextPageNumber();
  TPin<TPage> page = cache_.GetBuffer(TChangeCheck::None, indexNumber, n, false, TReadDirection::None);
  if (!page) {
    RaiseCorrupt();
  }
  if (head != 0) {
    // A free page that names itself would be handed out twice.
    if (page->Next() == n) {
      RaiseCorrupt();
    }
    // The head moves to the page's Next link before Clear wipes that link.
    SetFreePageHead(page->Next());
  }
  page->Clear(indexNumber);
  page->MarkDirty();
  return page;
}

void TIndexFile::ReleasePage(TPage &page) {
  // Pushes onto the LIFO list: with head 9, releasing page 4 gives head 4, whose Next is 9.
  page.SetNext(FreePageHead());
  page.ClearEntries();
  SetFreePageHead(page.Number());
}

} // namespace nexora
