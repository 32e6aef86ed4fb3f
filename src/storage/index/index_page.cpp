/*
 * Keeps one index page as a packed on-disk image and, once bound, as an in-memory array of
 * fixed-stride entries (key, 4-byte pointer, then a subtree count or lead/trail count bytes).
 * LoadImage parses the header and keeps the packed payload, Bind unpacks it for one geometry, the
 * tree edits go through the entry methods, and StoreImage packs the entries back. Relayout derives
 * mode_, stride_, maxEntrySize_ and inPlace_ from the kind byte and the geometry, and must run
 * whenever either changes. For compressed leaves every edit re-derives the lead/trail counts of
 * the touched entries and adjusts packedBytes_ by the difference, so the packed size needs no
 * rescan.
 */
#include "storage/index/index_page.h"

#include <algorithm>
#include <cstring>

#include "storage/cache/buffer_io.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

constexpr std::int32_t PointerSize = 4;
constexpr std::int32_t CountSize = 4;
constexpr std::int32_t LeadByteSize = 1;

// Offsets inside an in-memory entry after its key: the pointer, then the subtree count of
// a counted branch (as packed) or the lead and trail counts of a compressed leaf.
constexpr std::size_t EntryPointerOffset = 0;
// The count slot and the lead byte share offset 4 because no page has both: counted branches and
// compressed leaves are different modes.
constexpr std::size_t EntryCountOffset = 4;
constexpr std::size_t EntryDuplicateOffset = 4;
// The trail byte sits at offset 5, so a compressed leaf's in-memory stride is K + 4 + 2 whichever
// of its modes is used.
constexpr std::size_t EntryTrailingOffset = 5;

// How the entries of a page are packed.
enum TPacking : std::uint8_t {
  // The first four values equal the compression codes, so Relayout can copy geometry_.Compression
  // straight into mode_; pkBranch and pkRaw take the next values after icFull.
  pkPlain = icNone,
  pkDuplicate = icDuplicateByte,
  pkTrailing = icTrailingByte,
  pkFull = icFull,
  pkBranch,
  pkRaw
};

// Counts equal leading bytes, at most length; e.g. 01 41 42 against 01 41 43 gives 2.
std::int32_t CommonPrefix(const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) {
  std::int32_t n = 0;
  while (n < length && a[n] == b[n]) {
    ++n;
  }
  return n;
}

// Counts zero bytes from the end backwards; 05 00 00 gives 2, an all-zero run gives length.
std::int32_t TrailingZeros(const std::uint8_t *bytes, std::int32_t length) {
  std::int32_t n = 0;
  while (n < length && bytes[length - 1 - n] == 0) {
    ++n;
  }
  return n;
}

// Where the trailing-zero run of a key may lie: [start, end); empty when the mode keeps no
// run there. Non-unique keys keep their 4-byte ID suffix whole.
struct TTrailRegion {
  std::int32_t Start;
  std::int32_t End;
  std::int32_t Length() const { return End - Start; }
};

// With K = 20, lead 3: a unique index gives [3, 20), a non-unique one [3, 16), sparing the ID
// suffix. When fewer than KeyRecordIDSize + 1 bytes follow the lead (lead 17, rest 3), the region
// is [20, 20) and no trail is kept.
TTrailRegion TrailRegion(const TPageGeometry &geometry, std::int32_t lead) {
  const std::int32_t k = geometry.KeyLength;
  const std::int32_t rest = k - lead;
  if (rest < KeyRecordIDSize + 1) {
    return {k, k};
  }
  return {lead, geometry.Unique ? k : k - KeyRecordIDSize};
}

// Marks the page dirty only on a real change, so writing back the same link does not force a
// store.
template <typename T> void SetField(TPage &page, T &field, T value) {
  if (field != value) {
    field = value;
    page.MarkDirty();
  }
}

} // namespace

// Relayout runs on the default, unbound state so stride_ and maxEntrySize_ are usable before any
// Clear or Bind.
TPage::TPage(TBufferIO &io, const TPageGeometrySource &geometry)
    : TCachedBuffer(io, io.GetPayloadSize()), geometrySource_(geometry) {
  Relayout();
}

void TPage::Relayout() {
  const std::int32_t k = geometry_.KeyLength;
  // Kind bytes at or above Raw, including damaged values, hold no entries and take the raw layout.
  if (kind_ >= static_cast<std::uint8_t>(TPageKind::Raw)) {
    mode_ = pkRaw;
  } else if (IsBranch()) {
    mode_ = pkBranch;
  } else {
    mode_ = geometry_.Compression;
  }
  counted_ = false;
  switch (mode_) {
  case pkBranch:
    // Full-text branches carry no subtree count. With K = 20 a counted branch entry is 28 bytes,
    // an uncounted one 24.
    counted_ = !geometry_.FullText;
    maxEntrySize_ = k + PointerSize + (counted_ ? CountSize : 0);
    stride_ = static_cast<std::size_t>(maxEntrySize_);
    inPlace_ = true;
    break;
  case pkDuplicate:
  case pkTrailing:
  case pkFull:
    // The largest packed entry: K = 20 gives 26 in full mode (lead and trail byte), 25 in
    // duplicate or trailing mode (one count byte).
    maxEntrySize_ = (mode_ == pkFull ? 2 : 1) * LeadByteSize + k + PointerSize;
    stride_ = static_cast<std::size_t>(k + PointerSize + 2);
    inPlace_ = false;
    break;
  default:
    // Plain leaves; raw and unbound pages, which hold no entries.
    maxEntrySize_ = k + PointerSize;
    stride_ = static_cast<std::size_t>(maxEntrySize_);
    inPlace_ = true;
    break;
  }
}

// A cleared page is bound at once to its index's geometry, so the tree code can fill it without a
// Bind; Relayout comes last because the mode depends on both kind_ and geometry_.
void TPage::Clear(std::int32_t indexNumber) {
  TBuffer::Clear(indexNumber);
  kind_ = 0;
  keyCount_ = 0;
  previous_ = next_ = 0;
  packedSize_ = 0;
  geometry_ = geometrySource_.PageGeometry(indexNumber);
  bound_ = true;
  entries_.clear();
  entryCount_ = 0;
  packedBytes_ = 0;
  contentBehind_ = false;
  Relayout();
}

// The header fields are little-endian. The page ends unbound with an empty geometry and entries,
// and not dirty because the content matches the file.
void TPage::ParseHeader(const std::uint8_t *image) {
  kind_ = image[PageKindOffset];
  keyCount_ = LoadLittleEndian<std::uint16_t>(image + PageKeyCountOffset);
  previous_ = LoadLittleEndian<std::int32_t>(image + PagePreviousOffset);
  next_ = LoadLittleEndian<std::int32_t>(image + PageNextOffset);
  packedSize_ = LoadLittleEndian<std::uint16_t>(image + PagePackedSizeOffset);
  std::memcpy(Data(), image + PageHeaderSize, static_cast<std::size_t>(DataSize()));
  bound_ = false;
  geometry_ = {};
  entries_.clear();
  entryCount_ = 0;
  packedBytes_ = 0;
  contentBehind_ = false;
  Relayout();
  SetDirty(false);
}

void TPage::LoadImage(const std::uint8_t *image) { ParseHeader(Owner().ClearImage(image)); }

// A bound key page is packed from its entries; any other page writes its content back unchanged.
// The header is written after packing because packing updates keyCount_ and packedSize_.
void TPage::StoreImage(std::uint8_t *image) {
  if (bound_ && Kind() != TPageKind::Raw) {
    if (IsOverFull()) {
      Owner().RaiseCorrupt();
    }
    // Packed straight into the image; the content follows only when a bind needs it.
    std::uint8_t *payload = image + PageHeaderSize;
    const std::int32_t packed = Pack(payload);
    std::memset(payload + packed, 0, static_cast<std::size_t>(DataSize() - packed));
    contentBehind_ = true;
    // Only compressed leaves need a stored packed size (UnpackLeaf's read limit); fixed-size pages
    // are sized by keyCount_ times the stride.
    packedSize_ = inPlace_ ? 0 : static_cast<std::uint16_t>(packed);
    keyCount_ = static_cast<std::uint16_t>(EntryCount());
  } else {
    std::memcpy(image + PageHeaderSize, Data(), static_cast<std::size_t>(DataSize()));
  }
  image[PageKindOffset] = kind_;
  StoreLittleEndian(image + PageKeyCountOffset, keyCount_);
  StoreLittleEndian(image + PagePreviousOffset, previous_);
  StoreLittleEndian(image + PageNextOffset, next_);
  StoreLittleEndian(image + PagePackedSizeOffset, packedSize_);
  Owner().EncipherImage(image, Owner().GetBufferSize());
  SetDirty(false);
}

// The old layout is saved before Relayout so the held entries can be re-strided; e.g. a full-mode
// leaf (K = 20, stride 26) becoming a counted branch (stride 28) keeps 24 bytes per entry and
// starts every subtree count at 0.
void TPage::SetKind(TPageKind kind) {
  const auto byte = static_cast<std::uint8_t>(kind);
  if (kind_ == byte) {
    return;
  }
  const bool counted = counted_;
  const bool inPlace = inPlace_;
  const std::size_t stride = stride_;
  kind_ = byte;
  Relayout();
  MarkDirty();
  if (entryCount_ == 0 || (stride == stride_ && counted == counted_ && inPlace == inPlace_)) {
    // Nothing held, or the same layout (root and inner pages of one level).
    return;
  }
  // Between branch and leaf: key and pointer lead every layout and are kept; subtree
  // counts and lead and trail counts belong to one kind.
  const std::vector<std::uint8_t> old = std::move(entries_);
  const std::size_t common = static_cast<std::size_t>(KeyLength() + PointerSize);
  entries_.assign(static_cast<std::size_t>(entryCount_) * stride_, 0);
  for (std::int32_t i = 0; i < entryCount_; ++i) {
    std::memcpy(Entry(i), old.data() + static_cast<std::size_t>(i) * stride, common);
  }
  // Every entry starts at the largest packed size with zero counts; RefreshCounts then subtracts
  // each entry's lead and trail bytes.
  packedBytes_ = inPlace_ ? 0 : entryCount_ * maxEntrySize_;
  RefreshCounts(0, entryCount_ - 1);
}

void TPage::SetPrevious(std::int32_t page) { SetField(*this, previous_, page); }
void TPage::SetNext(std::int32_t page) { SetField(*this, next_, page); }

void TPage::ClearEntries() {
  entries_.clear();
  entryCount_ = 0;
  packedBytes_ = 0;
  keyCount_ = 0;
  packedSize_ = 0;
  MarkDirty();
}

void TPage::Changed() {
  keyCount_ = static_cast<std::uint16_t>(EntryCount());
  MarkDirty();
}

// --- entries

std::int32_t TPage::Pointer(std::int32_t i) const {
  return LoadLittleEndian<std::int32_t>(Entry(i) + KeyLength() + EntryPointerOffset);
}

void TPage::SetPointer(std::int32_t i, std::int32_t pointer) {
  StoreLittleEndian(Entry(i) + KeyLength() + EntryPointerOffset, pointer);
  MarkDirty();
}

// Uncounted pages have no count slot, so 0 is returned and SetSubtreeCount does nothing.
std::int32_t TPage::SubtreeCount(std::int32_t i) const {
  return counted_ ? LoadLittleEndian<std::int32_t>(Entry(i) + KeyLength() + EntryCountOffset) : 0;
}

void TPage::SetSubtreeCount(std::int32_t i, std::int32_t count) {
  if (counted_) {
    StoreLittleEndian(Entry(i) + KeyLength() + EntryCountOffset, count);
    MarkDirty();
  }
}

// Summed in 64 bits so many 32-bit subtree counts cannot overflow the total.
std::int64_t TPage::SubtreeTotal() const {
  if (!IsBranch()) {
    return EntryCount();
  }
  std::int64_t total = 0;
  for (std::int32_t i = 0; i < EntryCount(); ++i) {
    total += SubtreeCount(i);
  }
  return total;
}

std::uint8_t TPage::DuplicateBytes(std::int32_t i) const {
  return inPlace_ ? 0 : Entry(i)[KeyLength() + EntryDuplicateOffset];
}
std::uint8_t TPage::TrailingBytes(std::int32_t i) const {
  return inPlace_ ? 0 : Entry(i)[KeyLength() + EntryTrailingOffset];
}

// The inserted bytes are zeroed, so the new entry's stored counts start at 0 and it is first
// charged the largest size. RefreshCounts(i, i + 1) then sets its counts and re-derives its
// successor's lead, whose predecessor changed.
void TPage::InsertEntry(std::int32_t i, const std::uint8_t *key, std::int32_t pointer, std::int32_t subtreeCount) {
  const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * stride_);
  std::uint8_t *entry = &*entries_.insert(at, stride_, 0);
  std::memcpy(entry, key, static_cast<std::size_t>(KeyLength()));
  StoreLittleEndian(entry + KeyLength() + EntryPointerOffset, pointer);
  if (counted_) {
    StoreLittleEndian(entry + KeyLength() + EntryCountOffset, subtreeCount);
  }
  ++entryCount_;
  if (!inPlace_) {
    // The new entry counts no lead or trail bytes yet.
    packedBytes_ += maxEntrySize_;
    RefreshCounts(i, i + 1);
  }
  Changed();
}

// The packed size is read from the entry before it is erased. RefreshCounts(i, i) recomputes the
// entry that moved up into slot i, now next to a different predecessor; when the last entry was
// removed the loop bound skips it.
void TPage::RemoveEntry(std::int32_t i) {
  if (!inPlace_) {
    packedBytes_ -= PackedEntrySize(i);
  }
  const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * stride_);
  entries_.erase(at, at + static_cast<std::ptrdiff_t>(stride_));
  --entryCount_;
  RefreshCounts(i, i);
  Changed();
}

void TPage::SetKey(std::int32_t i, const std::uint8_t *key) {
  // memmove lets key point into this page's own entries. Entries i and i + 1 are refreshed because
  // both leads depend on key i.
  std::memmove(Entry(i), key, static_cast<std::size_t>(KeyLength()));
  RefreshCounts(i, i + 1);
  MarkDirty();
}

void TPage::MoveEntries(TPage &target, std::int32_t first, std::int32_t count, std::int32_t at) {
  // Different layouts go through InsertEntry and RemoveEntry one entry at a time; removing at
  // `first` each time works because each removal shifts the next entry down.
  if (target.stride_ != stride_ || target.mode_ != mode_ || target.counted_ != counted_) {
    // Pages of different layouts: entry by entry.
    for (std::int32_t i = 0; i < count; ++i) {
      target.InsertEntry(at + i, Key(first + i), Pointer(first + i), SubtreeCount(first + i));
    }
    for (std::int32_t i = 0; i < count; ++i) {
      RemoveEntry(first);
    }
    return;
  }
  // The moved bytes keep their counts, so their packed size is transferred unchanged. Afterwards
  // the source entry now at `first` and the target entries at..at + count are refreshed, as they
  // or their predecessors changed.
  if (!inPlace_) {
    // The moved entries keep their counts until refreshed below: their packed size moves.
    std::int32_t moved = 0;
    for (std::int32_t i = first; i < first + count; ++i) {
      moved += PackedEntrySize(i);
    }
    packedBytes_ -= moved;
    target.packedBytes_ += moved;
  }
  const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(first) * stride_);
  const auto end = begin + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(count) * stride_);
  target.entries_.insert(target.entries_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at) * stride_),
                         begin, end);
  entries_.erase(begin, end);
  entryCount_ -= count;
  target.entryCount_ += count;
  RefreshCounts(first, first);
  target.RefreshCounts(at, at + count);
  Changed();
  target.Changed();
}

void TPage::RefreshCounts(std::int32_t first, std::int32_t last) {
  if (inPlace_) {
    return;
  }
  // Clamped to 0 and EntryCount(), so callers may pass i + 1 past the end or -1 for an empty page.
  for (std::int32_t i = std::max(first, 0); i <= last && i < EntryCount(); ++i) {
    RefreshCounts(i);
  }
}

// Lead is the prefix shared with the previous entry, capped at MaxPackedRunLength; trail is the
// zero run inside the trail region starting after the lead. packedBytes_ moves by the change:
// stored 2/0 becoming 5/3 gives 2 + 0 - 5 - 3 = -6.
void TPage::RefreshCounts(std::int32_t i) {
  std::uint8_t *entry = Entry(i);
  const std::int32_t k = KeyLength();
  const std::uint8_t mode = LeafMode();
  std::int32_t lead = 0;
  std::int32_t trail = 0;
  if ((mode == pkDuplicate || mode == pkFull) && i > 0) {
    lead = std::min(CommonPrefix(Entry(i - 1), entry, k), MaxPackedRunLength);
  }
  if (mode == pkTrailing || mode == pkFull) {
    const TTrailRegion region = TrailRegion(geometry_, lead);
    trail = std::min(TrailingZeros(entry + region.Start, region.Length()), MaxPackedRunLength);
  }
  std::uint8_t &storedLead = entry[k + EntryDuplicateOffset];
  std::uint8_t &storedTrail = entry[k + EntryTrailingOffset];
  packedBytes_ += storedLead + storedTrail - lead - trail;
  storedLead = static_cast<std::uint8_t>(lead);
  storedTrail = static_cast<std::uint8_t>(trail);
}

// --- capacity

std::int32_t TPage::Capacity() const { return DataSize() / std::max(MaxEntrySize(), 1); }

// Both counts are 0 where a mode lacks them, so one formula serves all compressed modes: full
// mode, K = 20, lead 5, trail 3 gives 26 - 8 = 18.
std::int32_t TPage::PackedEntrySize(std::int32_t i) const {
  // A compressed leaf counts lead bytes only where its mode has them, trail bytes likewise.
  return maxEntrySize_ - DuplicateBytes(i) - TrailingBytes(i);
}

std::int32_t TPage::CountPackedSize() const {
  std::int32_t size = 0;
  for (std::int32_t i = 0; i < EntryCount(); ++i) {
    size += PackedEntrySize(i);
  }
  return size;
}

// --- packing

std::int32_t TPage::Pack(std::uint8_t *payload) const {
  if (inPlace_) {
    // Held as packed.
    if (!entries_.empty()) {
      std::memcpy(payload, entries_.data(), entries_.size());
    }
    return static_cast<std::int32_t>(entries_.size());
  }
  // The kept packed size must cover what is written here.
  if (CountPackedSize() != packedBytes_) {
    Owner().RaiseCorrupt();
  }
  const std::int32_t k = KeyLength();
  const std::uint8_t mode = LeafMode();
  std::uint8_t *out = payload;
  const auto put = [&out](const std::uint8_t *bytes, std::int32_t length) {
    if (length > 0) {
      std::memcpy(out, bytes, static_cast<std::size_t>(length));
      out += length;
    }
  };
  for (std::int32_t i = 0; i < EntryCount(); ++i) {
    const std::uint8_t *key = Entry(i);
    const std::uint8_t lead = DuplicateBytes(i);
    const std::uint8_t trail = TrailingBytes(i);
    const std::uint8_t *tail = key + k;
    switch (mode) {
    case pkDuplicate:
      *out++ = lead;
      put(key + lead, k - lead);
      break;
    case pkTrailing:
    case pkFull: {
      const std::int32_t start = mode == pkFull ? lead : 0;
      if (mode == pkFull) {
        *out++ = lead;
      }
      *out++ = trail;
      const TTrailRegion region = TrailRegion(geometry_, start);
      // Unique, K = 20, lead 5, trail 3: 12 key bytes, none after the region, then the pointer, 18
      // bytes with the two count bytes. Non-unique: 8 bytes, then the 4-byte ID suffix.
      put(key + start, region.End - trail - start);
      put(key + region.End, k - region.End);
      break;
    }
    default:
      put(key, k);
      break;
    }
    put(tail + EntryPointerOffset, PointerSize);
  }
  return static_cast<std::int32_t>(out - payload);
}

// A dirty page bound to another geometry is refused, since its unstored changes would be lost by
// rebinding.
bool TPage::Bind(const TPageGeometry &geometry) {
  if (bound_ && geometry_ == geometry) {
    return true;
  }
  if (bound_ && Dirty()) {
    // Changed entries of another index: never repacked under a foreign geometry.
    return false;
  }
  if (bound_ && contentBehind_) {
    // Stored since bound: the content is brought to the stored entries first.
    const std::int32_t packed = Pack(Data());
    std::memset(Data() + packed, 0, static_cast<std::size_t>(DataSize() - packed));
    contentBehind_ = false;
  }
  if (kind_ == static_cast<std::uint8_t>(TPageKind::Raw)) {
    geometry_ = geometry;
    Relayout();
    bound_ = true;
    return true;
  }
  // A failed unpack leaves the page unbound and empty rather than half-filled.
  if (!Unpack(geometry)) {
    geometry_ = {};
    entries_.clear();
    entryCount_ = 0;
    packedBytes_ = 0;
    Relayout();
    bound_ = false;
    return false;
  }
  return true;
}

bool TPage::Unpack(const TPageGeometry &geometry) {
  // Raw pages were handled in Bind, so kinds beyond RootLeaf, key lengths outside 1 to
  // MaxKeyLength and unknown compression codes mark a damaged page.
  if (kind_ > static_cast<std::uint8_t>(TPageKind::RootLeaf) || geometry.KeyLength < 1 ||
      geometry.KeyLength > MaxKeyLength || geometry.Compression > icFull) {
    return false;
  }
  geometry_ = geometry;
  Relayout();
  entries_.clear();
  entryCount_ = 0;
  packedBytes_ = 0;
  if (inPlace_) {
    // Branches and plain leaves: the entries as packed.
    const std::size_t size = static_cast<std::size_t>(keyCount_) * stride_;
    if (size > static_cast<std::size_t>(DataSize())) {
      return false;
    }
    entries_.assign(Data(), Data() + size);
  } else if (!UnpackLeaf()) {
    return false;
  }
  // The lead and trail counts are recomputed from the keys rather than taken from the stored
  // bytes, starting from the largest size per entry.
  Recount();
  packedBytes_ = inPlace_ ? 0 : entryCount_ * maxEntrySize_;
  RefreshCounts(0, EntryCount() - 1);
  bound_ = true;
  SetDirty(false);
  return true;
}

bool TPage::UnpackLeaf() {
  const std::int32_t k = KeyLength();
  const std::uint8_t mode = LeafMode();
  // Reads stay within packedSize_ bytes; take refuses negative lengths and reads past that end.
  const std::int32_t limit = packedSize_;
  if (limit > DataSize()) {
    return false;
  }
  const std::uint8_t *in = Data();
  const std::uint8_t *end = Data() + limit;
  const auto take = [&](std::uint8_t *to, std::int32_t length) {
    if (length < 0 || end - in < length) {
      return false;
    }
    if (length > 0) {
      std::memcpy(to, in, static_cast<std::size_t>(length));
      in += length;
    }
    return true;
  };
  // Entries start zeroed, so skipped trailing zeros and the count bytes need no writing.
  entries_.assign(static_cast<std::size_t>(keyCount_) * stride_, 0);
  std::uint8_t lead = 0;
  std::uint8_t trail = 0;
  for (std::int32_t i = 0; i < keyCount_; ++i) {
    std::uint8_t *key = Entry(i);
    if (mode == pkDuplicate || mode == pkFull) {
      if (!take(&lead, 1)) {
        return false;
      }
      // The lead byte of a first entry counts nothing; in duplicate mode it must say so.
      if (i == 0 && mode == pkFull) {
        lead = 0;
      }
      if ((i == 0 && lead != 0) || lead > k) {
        return false;
      }
      if (lead > 0) {
        std::memcpy(key, Entry(i - 1), lead);
      }
    }
    if (mode == pkTrailing || mode == pkFull) {
      if (!take(&trail, 1)) {
        return false;
      }
      const std::int32_t start = mode == pkFull ? lead : 0;
      const TTrailRegion region = TrailRegion(geometry_, start);
      // A trail longer than its region would make the key length negative, so the page is
      // rejected.
      if (trail > region.Length() || !take(key + start, region.End - trail - start) ||
          !take(key + region.End, k - region.End)) {
        return false;
      }
    } else if (!take(key + lead, k - lead)) {
      return false;
    }
    if (!take(key + k + EntryPointerOffset, PointerSize)) {
      return false;
    }
  }
  return true;
}

} // namespace nexora
