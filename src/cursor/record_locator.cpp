/*
 * Carries out a locate in one of two ways and restores the cursor when nothing is found.
 * LocateRecord builds the search, then either seeks the lowest key with the search prefix in an
 * index led by the search fields, or adds a temporary filter, rebuilds the cursor's sets and takes
 * the first visible record. Both paths work directly on the cursor's private position, current
 * image, bitmap, key list and bounds, and put back what they change before returning.
 */
#include "cursor/record_locator.h"

#include <algorithm>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "storage/record/record_layout.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// The temporary filter: accepts exactly the records that match the search.
class TLocateFilter : public TCursorFilter {
public:
  explicit TLocateFilter(const TLocateSearch &search) : search_(search) {}
  bool Accepts(const TDataCursor &, std::span<const std::uint8_t> image) override {
    return search_.Matches(image);
  }

private:
  // Holds a reference only: the search must outlive the filter, and LocateThroughFilter removes
  // the filter before it returns.
  const TLocateSearch &search_;
};

// Where the cursor stood before a search, to go back there when it finds nothing.
struct TPlaceBefore {
  TCursorPosition Position;
  std::int64_t FirstBound = 0;
  std::int64_t LastBound = 0;
  std::vector<std::uint8_t> Current;
};

} // namespace

std::optional<std::uint8_t> TRecordLocator::FindMatchingIndex(const TIndexDef &search) const {
  const std::size_t count = search.FieldCount();
  bool hasString = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Case sensitivity matters only when a search field is a string; a field number the table
    // lacks counts as not a string.
    const TFieldDef *def = KeyFieldDef(cursor_.Table(), search.FieldNumber(i));
    hasString = hasString || (def != nullptr && def->Type() == ftcString);
  }
  const TIndexFile &index = cursor_.Table().IndexFile();
  // Tries numbers 0 through IndexCount inclusive; the first index that fits wins.
  for (std::int32_t number = 0; number <= cursor_.IndexCount(); ++number) {
    const TIndexDef &def = index.IndexDef(number);
    // Full-text indexes, and indexes with fewer key fields than the search, cannot lead with all
    // the search fields.
    if (def.FullText() || def.FieldCount() < count || (hasString && def.CaseInsensitive() != search.CaseInsensitive())) {
      continue;
    }
    bool leading = true;
    for (std::size_t i = 0; i < count && leading; ++i) {
      leading = def.FieldNumber(i) == search.FieldNumber(i);
    }
    if (leading) {
      return static_cast<std::uint8_t>(number);
    }
  }
  return std::nullopt;
}

void TRecordLocator::PadKeyLow(std::vector<std::uint8_t> &key, std::int32_t length) const {
  // String fillers come from the locale's order table, so the padded key sorts low under the same
  // collation as the index keys.
  const TOrderTable &order = cursor_.Directory().Session().Engine().GetLocaleOrderTable(cursor_.layout_.LocaleId);
  std::int32_t end = 0;
  for (const TKeySegment &segment : cursor_.layout_.Segments) {
    // Segments that end at or before length keep their built bytes; a segment straddling length
    // keeps its bytes before length, since the fill starts at max(length, KeyOffset).
    end = segment.KeyOffset + 1 + segment.KeySize;
    if (end <= length) {
      continue;
    }
    // The filler that sorts first in this segment's order (SetRange's low fillers).
    const std::uint8_t filler =
        segment.Type == ftcString ? (segment.Descending ? order.back() : order.front()) : (segment.Descending ? 255 : 0);
    // E.g. KeyOffset 8, KeySize 10, length 12: bytes 12 to 18 become the filler; descending
    // segments take the highest filler because they sort reversed.
    std::fill(key.begin() + std::max(length, segment.KeyOffset), key.begin() + end, filler);
  }
  // Bytes after the last segment, or after length when that is later, are zeroed.
  std::fill(key.begin() + std::max(length, end), key.end(), 0);
}

bool TRecordLocator::LocateThroughIndex(const TLocateSearch &search, std::uint8_t index,
                                        std::span<std::uint8_t> result) {
  TDataCursor &cursor = cursor_;
  const std::uint8_t active = cursor.indexNumber_;
  try {
    // The seek runs in the matching index's order; the active index is put back on every exit,
    // including a throw.
    cursor.AssignIndex(index);
    std::vector<std::uint8_t> key = cursor.BuildKey(search.Image);
    // The search fields lead this index's key, so their key bytes lie where they lie in
    // the temporary layout.
    PadKeyLow(key, search.Length);
    // Nearest positioning lands on the first key not below the padded key; the skip then moves
    // forward past invisible records.
    cursor.FindKeyPositioned(key.data(), {.Nearest = true});
    cursor.ReadCurrentRecord(TReadDirection::Forward);
    cursor.SkipInvisible(TReadDirection::Forward);
    // The first visible key not below the lowest key with the search prefix: a match when
    // its record's values are the search values.
    const bool found = !cursor.position_.Bof() && !cursor.position_.Eof() && search.Matches(cursor.current_);
    // The record number is taken before switching back, because it is what must be found again in
    // the active order.
    const std::int32_t recordNumber = cursor.CurrentRecordNumber();
    cursor.AssignIndex(active);
    if (!found) {
      return false;
    }
    // In natural order the record number alone places the cursor; clearing both ends marks it as
    // standing on a record.
    if (active == TDataCursor::NaturalOrder) {
      cursor.position_.StandOnRecord(recordNumber);
      cursor.position_.SetEnds(false, false);
    } else if (active != index) {
      // Stand on the same record in the active order.
      const std::vector<std::uint8_t> activeKey = cursor.BuildKey(cursor.current_);
      // A miss, a crack, or another record with the same key counts as not found, and LocateRecord
      // then restores the old place.
      const bool exact = cursor.FindKeyPositioned(activeKey.data(), {.Nearest = true});
      cursor.ReadCurrentRecord(TReadDirection::None);
      if (!exact || cursor.position_.Bof() || cursor.position_.Eof() || cursor.CurrentRecordNumber() != recordNumber) {
        return false;
      }
    }
  } catch (...) {
    cursor.AssignIndex(active);
    throw;
  }
  std::copy(cursor.current_.begin(), cursor.current_.end(), result.begin());
  return true;
}

bool TRecordLocator::LocateThroughFilter(const TLocateSearch &search, std::span<std::uint8_t> result) {
  TDataCursor &cursor = cursor_;
  // The cursor's own sets, given back untouched when the temporary filter goes.
  TRecordsBitmap bitmap = cursor.bitmap_;
  const std::int32_t visible = cursor.visibleCount_;
  TKeyList keyList = cursor.keyList_;
  const std::int32_t keyListPosition = cursor.position_.KeyListPosition();
  const auto filter = std::make_shared<TLocateFilter>(search);
  // Runs on success and on a throw, so the cursor's own filtering is back before the found record
  // is sought in its sets.
  const auto removeFilter = [&] {
    cursor.filters_.Remove(filter);
    cursor.bitmap_ = std::move(bitmap);
    cursor.visibleCount_ = visible;
    cursor.keyList_ = std::move(keyList);
    cursor.position_.SetKeyListPosition(keyListPosition);
  };
  cursor.filters_.Add(filter);
  bool found = false;
  std::int32_t recordNumber = 0;
  std::vector<std::uint8_t> key;
  try {
    cursor.RebuildSets();
    if (cursor.RecordCount() != 0) {
      cursor.SeekFirstKey();
      // Bof and Eof together mean the filtered order is empty.
      if (!(cursor.position_.Bof() && cursor.position_.Eof())) {
        cursor.position_.SetEnds(false, false);
        cursor.ReadCurrentRecord(TReadDirection::Forward);
        cursor.SkipInvisible(TReadDirection::Forward);
        found = cursor.RecordCount() != 0 && !cursor.position_.Bof() && !cursor.position_.Eof() &&
                search.Matches(cursor.current_);
      }
    }
    recordNumber = cursor.CurrentRecordNumber();
    // The key is saved while the filtered sets are in place, to find the same entry once the
    // cursor's own sets return.
    key = cursor.position_.Key();
  } catch (...) {
    removeFilter();
    throw;
  }
  removeFilter();
  if (!found) {
    return false;
  }
  if (cursor.indexNumber_ != TDataCursor::NaturalOrder) {
    // The found key in the cursor's own sets (its key list, when it has one).
    if (!cursor.FindKeyPositioned(key.data(), {}) || cursor.CurrentRecordNumber() != recordNumber) {
      return false;
    }
    cursor.position_.SetEnds(false, false);
  }
  std::copy(cursor.current_.begin(), cursor.current_.end(), result.begin());
  return true;
}

bool TRecordLocator::LocateRecord(std::span<const std::int16_t> fields, std::span<std::uint8_t> result,
                                  std::int16_t partialLength, bool caseInsensitive,
                                  std::span<const std::uint8_t> search) {
  TDataCursor &cursor = cursor_;
  // An empty search image returns before any check or move.
  if (search.empty()) {
    return false;
  }
  if (result.size() < cursor.RecordSize()) {
    cursor.RaiseIfError(NEXORA_OUTOFRANGE, "result image size");
  }
  const TLocateSearch request = MakeLocateSearch(cursor, fields, partialLength, caseInsensitive, search);
  // The place is captured inside Operation, so both the not-found outcome and a throw restore
  // position, bounds and current image.
  return cursor.Operation([&] {
    const TPlaceBefore before{cursor.position_, cursor.firstBound_, cursor.lastBound_, cursor.current_};
    const auto goBack = [&] {
      cursor.position_ = before.Position;
      cursor.firstBound_ = before.FirstBound;
      cursor.lastBound_ = before.LastBound;
      cursor.current_ = before.Current;
    };
    try {
      std::optional<std::uint8_t> index;
      if (!throughFilter_ && request.IndexCanAnswer) {
        index = FindMatchingIndex(request.Definition);
      }
      bool found = false;
      // With a range set, the index path is taken only when the matching index is the active one;
      // otherwise the filter path searches the active order.
      if (index && (!cursor.rangeActive_ || *index == cursor.indexNumber_)) {
        lastPath_ = TLocatePath::Index;
        found = LocateThroughIndex(request, *index, result);
      } else {
        lastPath_ = TLocatePath::Filter;
        found = LocateThroughFilter(request, result);
      }
      if (!found) {
        goBack();
      }
      return found;
    } catch (...) {
      goBack();
      throw;
    }
  });
}

} // namespace nexora
