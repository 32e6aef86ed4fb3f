/*
 * Limits an ordered-index cursor to a range of keys. SetRange turns the start and end values into
 * full-length keys padded with fillers, and ComputeRangeBounds turns those keys into the ordinals
 * firstBound_ and lastBound_ that navigation walks between, with 0..0 marking an empty range.
 * SetRange and CancelRange each rebuild the cursor's sets and reposition it inside one Operation.
 */
#include <algorithm>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "tables/data_session.h"

namespace nexora {

// Builds a bound key from a key or a record image. The kept leading fields come from source; every
// other field gets the byte that sorts first or last in its segment, and the bytes after the last
// segment get 0 or 255. With high the key therefore sorts after every key sharing the kept fields,
// and without it before them. A unique index given all fields keeps the key as built.
std::vector<std::uint8_t> TDataCursor::RangeKey(const std::uint8_t *source, bool keysGiven, std::int32_t fieldCount,
                                                bool high) {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(layout_.KeyLength), 0);
  const auto fields = static_cast<std::int32_t>(layout_.Segments.size());
  std::int32_t kept = fields;
  if (source == nullptr) {
    // No bound: every field takes its filler, so the range is open on that side.
    kept = 0;
  } else {
    if (keysGiven) {
      std::copy_n(source, key.size(), key.begin());
    } else {
      nexora::BuildKey(layout_, std::span<const std::uint8_t>(source, recordSize_), key.data());
    }
    // fieldCount 2 of 3 keeps two fields. On a non-unique index, a fieldCount of 0 or of at least
    // the field count keeps all of them, but the trailing bytes are still filled.
    if (fieldCount >= 1 && fieldCount < fields) {
      kept = fieldCount;
    } else if (!indexUnique_) {
      kept = fieldCount <= 0 ? fields : std::min(fieldCount, fields);
    } else {
      return key;
    }
  }
  const TOrderTable &order = directory_.Session().Engine().GetLocaleOrderTable(layout_.LocaleId);
  const std::uint8_t lowest = order.front();
  const std::uint8_t highest = order.back();
  for (std::int32_t i = kept; i < fields; ++i) {
    const TKeySegment &segment = layout_.Segments[static_cast<std::size_t>(i)];
    // The filler that sorts first (start) or last (end) in this segment's order.
    const bool first = high == segment.Descending;
    const std::uint8_t filler = segment.Type == ftcString ? (first ? lowest : highest) : (first ? 0 : 255);
    std::fill_n(key.begin() + segment.KeyOffset, 1 + segment.KeySize, filler);
  }
  const TKeySegment &last = layout_.Segments.back();
  std::fill(key.begin() + last.KeyOffset + 1 + last.KeySize, key.end(), high ? 255 : 0);
  return key;
}

// Gives the length of key bytes the kept leading fields cover. With two fields kept and the second
// at offset 10 with size 4, that is 10 + 1 + 4 = 15. A fieldCount outside 1..fields-1 covers all
// fields.
std::int32_t TDataCursor::KeyPrefixLength(std::int32_t fieldCount) const {
  const auto fields = static_cast<std::int32_t>(layout_.Segments.size());
  const std::int32_t kept = fieldCount >= 1 && fieldCount < fields ? fieldCount : fields;
  const TKeySegment &last = layout_.Segments[static_cast<std::size_t>(kept - 1)];
  return last.KeyOffset + 1 + last.KeySize;
}

void TDataCursor::CheckOrderedIndex(const char *what) const {
  if (indexNumber_ == NaturalOrder || layout_.FullText) {
    RaiseIfError(NEXORA_OUTOFRANGE, what);
  }
}

void TDataCursor::SetRange(bool keysGiven, const std::uint8_t *start, std::int32_t startFieldCount,
                           const std::uint8_t *end, std::int32_t endFieldCount, TRangeOptions options) {
  CheckOrderedIndex("range without an ordered index");
  Operation([&] {
    // An exclusive start is the highest key with its leading fields and the range begins
    // after it; an exclusive end the lowest, and the range ends before it.
    rangeStart_ = RangeKey(start, keysGiven, startFieldCount, options.StartExclusive);
    rangeEnd_ = RangeKey(end, keysGiven, endFieldCount, !options.EndExclusive);
    rangeOptions_ = options;
    rangeActive_ = true;
    RebuildSets();
    Reposition();
  });
}

void TDataCursor::CancelRange() {
  Operation([&] {
    ClearRange();
    RebuildSets();
    Reposition();
  });
}

void TDataCursor::ClearRange() {
  rangeActive_ = false;
  rangeOptions_ = {};
  rangeStart_.clear();
  rangeEnd_.clear();
}

// Without an active range, the bounds span the whole table, 1 to the record count. A start key
// above the end key, or bounds that cross after the search, leave the pair 0..0.
void TDataCursor::ComputeRangeBounds() {
  firstBound_ = 1;
  lastBound_ = TableRecordCount();
  if (!rangeActive_ || indexNumber_ == NaturalOrder || TableRecordCount() == 0) {
    return;
  }
  if (CompareKeys(rangeStart_.data(), rangeEnd_.data(), layout_.KeyLength) > 0) {
    firstBound_ = 0;
    lastBound_ = 0;
    return;
  }
  TCountedTree tree = Tree();
  TKeyPath path;
  const TTreeSearch start = tree.Find(rangeStart_.data(), path);
  // An exact exclusive start skips the matching key. An end that is not an exact inclusive match
  // stands one past the range, so the last ordinal is one less: an end search giving ordinal 8
  // without an exact match makes lastBound_ 7.
  firstBound_ = start.Exact && rangeOptions_.StartExclusive ? start.Ordinal + 1 : start.Ordinal;
  const TTreeSearch end = tree.Find(rangeEnd_.data(), path);
  lastBound_ = end.Exact && !rangeOptions_.EndExclusive ? end.Ordinal : end.Ordinal - 1;
  if (lastBound_ < firstBound_) {
    firstBound_ = 0;
    lastBound_ = 0;
  }
}

} // namespace nexora
