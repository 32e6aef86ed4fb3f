#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// Sizes the bitmap to the table's physical records and sets the bits of the live records
// every filter accepts.
void MarkVisible(TDataCursor &cursor, const TFilterSet &filters, TRecordsBitmap &bitmap) {
  const std::int32_t physical = cursor.Table().DataFile().GetBufferCount();
  bitmap.SetSize(physical);
  bitmap.ClearAll();
  std::vector<std::uint8_t> image(cursor.RecordSize());
  for (std::int32_t number = 1; number <= physical; ++number) {
    cursor.ReadRecordImage(number, TReadDirection::Forward, image);
    if (!cursor.View(image).Deleted() && filters.Accepts(cursor, image)) {
      bitmap.Set(number);
    }
  }
}

// The active index's keys of the records set in the bitmap, in record number order.
std::vector<std::vector<std::uint8_t>> VisibleKeys(TDataCursor &cursor, const TRecordsBitmap &visible) {
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  for (std::int32_t number = visible.FindNext(0); number != 0; number = visible.FindNext(number)) {
    cursor.ReadRecordImage(number, TReadDirection::None, image);
    keys.push_back(cursor.BuildKey(image));
  }
  return keys;
}

} // namespace

void TDataCursor::AddFilter(std::shared_ptr<TCursorFilter> filter) {
  Operation([&] {
    filters_.Add(std::move(filter));
    RebuildSets();
    Reposition();
  });
}

void TDataCursor::ClearFilters() {
  Operation([&] {
    filters_.Clear();
    RebuildSets();
    Reposition();
  });
}

void TDataCursor::RebuildSets() {
  const bool natural = indexNumber_ == NaturalOrder;
  keyList_.Clear();
  position_.SetKeyListPosition(-1);
  ComputeRangeBounds();
  if (Filtered()) {
    MarkVisible(*this, filters_, bitmap_);
    if (!natural && rangeActive_) {
      RestrictBitmapToRange();
    }
    visibleCount_ = bitmap_.Count();
    const std::int32_t physical = PhysicalRecordCount();
    const std::int32_t threshold = directory_.Session().Engine().Settings().TableFilterIndexThreshhold;
    if (!natural && !rangeActive_ && visibleCount_ > 0 &&
        static_cast<std::int64_t>(visibleCount_) * 100 / physical <= threshold) {
      keyList_.Assign(indexNumber_, layout_, VisibleKeys(*this, bitmap_));
    }
  } else if (natural) {
    // Natural order visits every physical record; its owners check the status themselves.
    bitmap_.SetSize(PhysicalRecordCount());
    bitmap_.SetAll();
  }
}

void TDataCursor::RestrictBitmapToRange() {
  TRecordsBitmap inRange(bitmap_.Size());
  // The range's bounds, not RecordCount(): with filters that is the visible count of the
  // previous rebuild (0 when the first filter is being added).
  if (firstBound_ > 0 && lastBound_ >= firstBound_) {
    TKeyPath path;
    if (!Tree().KeyAt(firstBound_, path, nullptr)) {
      throw ETableChanged{};
    }
    // The range's keys lie along the leaf chain from the first one.
    TPinnedPage page = PinLeaf(path.Leaf().Page);
    TLeafRun run;
    for (std::int64_t ordinal = firstBound_, slot = path.Leaf().Slot;; slot = 0) {
      for (; slot < page->EntryCount() && ordinal <= lastBound_; ++slot, ++ordinal) {
        const std::int32_t record = page->RecordNumber(static_cast<std::int32_t>(slot));
        if (record >= 1 && record <= inRange.Size()) {
          inRange.Set(record);
        }
      }
      if (ordinal > lastBound_ || page->Next() == 0) {
        break;
      }
      page = PinChainLeaf(*page, 1, run);
    }
  }
  bitmap_.And(inRange);
}

void TDataCursor::StandOnKeyListEntry(std::int32_t position) {
  position_.SetKeyListPosition(position);
  TKeyPath path;
  const TTreeSearch search = Tree().Find(keyList_.Key(position).data(), path);
  if (!search.Exact) {
    // The list names a key the index no longer holds.
    throw ETableChanged{};
  }
  StandOnOrdinal(search.Ordinal);
}

} // namespace nexora
