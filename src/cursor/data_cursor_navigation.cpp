/*
 * Moves a table cursor through records in physical order, through a key list, or along the leaf
 * chain of an index, and positions it by first or last record, record number, bookmark or key.
 * Public calls run their body through Operation, which restarts the body after ETableChanged. The
 * walking code throws that exception whenever a page, leaf link or record no longer fits what the
 * cursor expects, and RaiseUnusablePosition chooses between that restart and an index-corruption
 * error. In index order the position keeps an ordinal, a leaf page and a 1-based slot, and
 * firstBound_ and lastBound_ limit the ordinals a walk may reach. Cursor ends are Bof and Eof
 * flags; both set means there is no current record.
 */
#include <algorithm>
#include <cstring>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "support/byte_order.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// How many leaf pages a walk along the chain asks the index file for in one transfer; the
// file gives at most a quarter of its cache.
constexpr std::int32_t LeafReadAhead = 8;

} // namespace

// Pins one index page and insists that it is a non-empty leaf; any other result is thrown as
// ETableChanged for the caller's walk to restart. With a direction the file may read LeafReadAhead
// pages ahead; TReadDirection::None asks for no read-ahead.
TPinnedPage TDataCursor::PinLeaf(std::int32_t pageNumber, TReadDirection direction) {
  TIndexFile &file = table_->IndexFile();
  const bool readAhead = direction != TReadDirection::None;
  const TReadAheadWish wish(file.Cache(), readAhead ? LeafReadAhead : 0);
  TPinnedPage page = file.PinPage(TChangeCheck::OnMiss, indexNumber_, pageNumber, readAhead, direction);
  if (!page) {
    throw ETableChanged{};
  }
  if (!page->IsLeaf() || page->EntryCount() == 0) {
    throw ETableChanged{};
  }
  return page;
}

// Pins the leaf that follows (step 1) or precedes (step -1) from along the chain and checks it
// before the walk trusts it. run counts consecutive steps in one direction: with Step 1 and Steps
// 3, another forward step makes Steps 4, while a backward step resets Steps to 1.
TPinnedPage TDataCursor::PinChainLeaf(const TPage &from, std::int32_t step, TLeafRun &run) {
  const std::int32_t to = step > 0 ? from.Next() : from.Previous();
  // Read-ahead helps only when the chain runs through consecutive page numbers: from page 40, a
  // link to 41 reads forward, a link to 39 reads backward, and any other link reads just the one
  // page.
  const TReadDirection along = to == from.Number() + 1   ? TReadDirection::Forward
                               : to == from.Number() - 1 ? TReadDirection::Backward
                                                         : TReadDirection::None;
  // A walk one way passes each leaf once: more steps than the file has pages come round.
  run.Steps = run.Step == step ? run.Steps + 1 : 1;
  run.Step = step;
  if (run.Steps >= table_->IndexFile().NextPageNumber()) {
    RaiseUnusablePosition();
  }
  TPinnedPage leaf = PinLeaf(to, along);
  // The leaf links back to the one it was reached from, and its keys carry on the order:
  // a link that leads back along the chain or to the leaf itself breaks both.
  const bool forward = step > 0;
  const std::int32_t back = forward ? leaf->Previous() : leaf->Next();
  if (back != from.Number()) {
    RaiseUnusablePosition();
  }
  if (forward) {
    CheckKeyOrder(from.Key(from.EntryCount() - 1), leaf->Key(0));
  } else {
    CheckKeyOrder(leaf->Key(leaf->EntryCount() - 1), from.Key(0));
  }
  return leaf;
}

// Requires lower to sort strictly before higher, so equal keys fail as well. memcmp is used when
// keysBytewise_ is set; otherwise the layout's key comparison decides.
void TDataCursor::CheckKeyOrder(const std::uint8_t *lower, const std::uint8_t *higher) {
  const int order = keysBytewise_ ? std::memcmp(lower, higher, static_cast<std::size_t>(layout_.KeyLength))
                                  : CompareKeys(lower, higher, layout_.KeyLength);
  if (order >= 0) {
    RaiseUnusablePosition();
  }
}

void TDataCursor::RaiseUnusablePosition() {
  // Under the read lock no other party changes the table: unless it changed before the
  // lock was taken, what the index gave is damage.
  if (!SkipsChangeDetection() && (table_->BeginRead() || CountersChanged())) {
    throw ETableChanged{};
  }
  // With change detection skipped no check is made, and any unusable position is reported as a
  // corrupt index of this table.
  directory_.Session().Engine().RaiseError(
      NEXORA_INDEXCORRUPT, TErrorNames{.DatabaseName = directory_.DisplayName(), .TableName = tableName_});
}

TCountedTree TDataCursor::Tree() { return TCountedTree(table_->IndexFile(), indexNumber_, TChangeCheck::OnMiss); }

std::int32_t TDataCursor::TableRecordCount() const { return table_->DataFile().GetRecordCount(); }

std::int32_t TDataCursor::PhysicalRecordCount() const { return table_->DataFile().GetBufferCount(); }

// Leaves the cursor with no records: the leaf run is reset, the bounds become the pair 0..0 that
// RecordCount reads as zero, and the position is cleared.
void TDataCursor::SetNoRecords() {
  leafRun_ = {};
  firstBound_ = 0;
  lastBound_ = 0;
  position_.SetNone();
}

// The path's leaf slot counts from 0 and the position's from 1, hence the +1. The run is reset
// because the new position is not a step along the old walk.
void TDataCursor::StandOnKey(std::int64_t ordinal, const TKeyPath &path, const std::uint8_t *key,
                             std::int32_t recordNumber) {
  leafRun_ = {};
  position_.StandOnKey(ordinal, path.Leaf().Page, path.Leaf().Slot + 1, key, recordNumber);
}

// Finds the key at ordinal through the counted tree and stands on it; the key buffer takes the
// size of the position's key.
void TDataCursor::StandOnOrdinal(std::int64_t ordinal) {
  TKeyPath path;
  std::vector<std::uint8_t> key(position_.Key().size());
  const std::optional<std::int32_t> record = Tree().KeyAt(ordinal, path, key.data());
  if (!record) {
    // The bounds promised a key the index does not hold: it changed under the walk.
    throw ETableChanged{};
  }
  StandOnKey(ordinal, path, key.data(), *record);
}

// Says how many records one data-file read should fetch, starting from the current record and
// going in direction. The result runs from 1 up to the cache's default read-ahead, which is taken
// as at least 1.
std::int32_t TDataCursor::ReadAheadCount(TReadDirection direction) {
  const std::int32_t limit = std::max(1, table_->DataFile().Cache().DefaultReadAhead());
  const std::int32_t step = direction == TReadDirection::Backward ? -1 : 1;
  if (indexNumber_ == NaturalOrder) {
    // Records ahead in the bitmap; gaps up to a quarter of the limit are read through.
    const std::int32_t bridge = std::max(1, limit / 4);
    // With limit 16 the bridge is 4. Going forward from physical 10, with records 11, 12 and 14
    // present and 13 absent, span goes to 2, then 3, gap becomes 1, then 14 adds gap + 1 for a
    // span of 5. Five absent records in a row end the scan.
    std::int32_t span = 1;
    std::int32_t gap = 0;
    for (std::int32_t n = position_.Physical() + step; n >= 1 && n <= bitmap_.Size() && span + gap < limit; n += step) {
      if (bitmap_.Test(n)) {
        span += gap + 1;
        gap = 0;
      } else if (++gap > bridge) {
        break;
      }
    }
    return span;
  }
  // With no leaf to start from, only the current record is read.
  if (position_.LeafPage() == 0) {
    return 1;
  }
  TIndexFile &file = table_->IndexFile();
  TPinnedPage page = PinLeaf(position_.LeafPage());
  std::int32_t count = 1;
  // In index order this counts the keys ahead whose records physically continue the current one,
  // so that one transfer serves them all. With current record 100 and step 1, the next keys must
  // name 101, 102 and so on, and the first key that breaks the run stops the count. Slots are
  // 1-based, so Slot() - 1 + step is the 0-based index of the neighbour.
  for (std::int32_t slot = position_.Slot() - 1 + step; count < limit; slot += step) {
    if (slot < 0 || slot >= page->EntryCount()) {
      // A following leaf counts only when it is in the cache already: finding it must not
      // cost a read of its own.
      const std::int32_t following = step > 0 ? page->Next() : page->Previous();
      if (following == 0 || !file.Cache().IsCached(following)) {
        break;
      }
      // Pinned without a change check because the count only sizes a read; a page that is not a
      // non-empty leaf just ends the count.
      page = file.PinPage(TChangeCheck::None, indexNumber_, following);
      if (!page->IsLeaf() || page->EntryCount() == 0) {
        break;
      }
      slot = step > 0 ? 0 : page->EntryCount() - 1;
    }
    if (page->RecordNumber(slot) != position_.KeyRecordNumber() + count * step) {
      break;
    }
    ++count;
  }
  return count;
}

// Stands on the first visible record. In physical order that is the first set bit of the bitmap,
// in a key list it is entry 0, and otherwise it is the key at firstBound_, moved forward past
// records that filters hide.
void TDataCursor::SeekFirstKey() {
  if (TableRecordCount() == 0 || RecordCount() == 0) {
    SetNoRecords();
    return;
  }
  if (indexNumber_ == NaturalOrder) {
    const std::int32_t first = bitmap_.FindNext(0);
    if (first == 0) {
      SetNoRecords();
      return;
    }
    position_.StandOnRecord(first);
  } else if (UsesKeyList()) {
    StandOnKeyListEntry(0);
  } else {
    StandOnOrdinal(firstBound_);
    // false means nothing visible follows and the cursor was left with no records, so the end
    // flags are not cleared.
    if (!SettleOnFilteredRecord(1)) {
      return;
    }
  }
  position_.SetEnds(false, false);
}

// Mirror of SeekFirstKey: the last set bit (the search starts one past Size, so Size itself
// counts), the last key-list entry, or the key at lastBound_ moved backward past hidden records.
void TDataCursor::SeekLastKey() {
  if (TableRecordCount() == 0 || RecordCount() == 0) {
    SetNoRecords();
    return;
  }
  if (indexNumber_ == NaturalOrder) {
    const std::int32_t last = bitmap_.FindPrior(bitmap_.Size() + 1);
    if (last == 0) {
      SetNoRecords();
      return;
    }
    position_.StandOnRecord(last);
  } else if (UsesKeyList()) {
    StandOnKeyListEntry(keyList_.Size() - 1);
  } else {
    StandOnOrdinal(lastBound_);
    if (!SettleOnFilteredRecord(-1)) {
      return;
    }
  }
  position_.SetEnds(false, false);
}

// Moves one visible record in step's direction when filters hide the current one. When MoveBy
// finds no visible record it stays on the starting key, so a second failed test means nothing
// visible lies that way.
bool TDataCursor::SettleOnFilteredRecord(std::int32_t step) {
  if (!Filtered() || bitmap_.Test(position_.KeyRecordNumber())) {
    return true;
  }
  MoveBy(step);
  if (!bitmap_.Test(position_.KeyRecordNumber())) {
    SetNoRecords();
    return false;
  }
  return true;
}

// Moves steps visible records; negative steps go back. When the records run out, the cursor sets
// Eof or Bof and stays on the last record it could reach.
void TDataCursor::MoveBy(std::int32_t steps) {
  // Nothing visible (an empty table or range, or filters that hide every record): there is
  // no position to move from.
  if (TableRecordCount() == 0 || RecordCount() == 0) {
    SetNoRecords();
    return;
  }
  if (indexNumber_ == NaturalOrder) {
    if (steps > 0) {
      // FindNext with a count gives the steps-th set bit after the current record, or 0 when fewer
      // remain. In that case the cursor keeps its record and only sets Eof.
      const std::int32_t found = bitmap_.FindNext(position_.Physical(), steps);
      if (found == 0) {
        position_.SetEnds(false, true);
      } else {
        position_.StandOnRecord(found);
      }
    } else if (steps < 0) {
      const std::int32_t found = bitmap_.FindPrior(position_.Physical(), -steps);
      if (found == 0) {
        position_.SetEnds(true, false);
      } else {
        position_.StandOnRecord(found);
      }
    }
    return;
  }
  const std::int32_t wanted = steps < 0 ? -steps : steps;
  if (UsesKeyList()) {
    const std::int32_t last = keyList_.Size() - 1;
    // The target is computed in 64 bits so a large steps cannot overflow, then clamped to the
    // list, and passing either end sets the matching flag. From entry 3 of 10 with steps -5, the
    // target -2 stands on entry 0 with Bof set.
    const std::int64_t target = static_cast<std::int64_t>(position_.KeyListPosition()) + steps;
    StandOnKeyListEntry(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, last)));
    if (target < 0) {
      position_.SetBof(true);
    } else if (target > last) {
      position_.SetEof(true);
    } else {
      position_.SetEnds(false, false);
    }
    return;
  }
  if (position_.LeafPage() == 0) {
    // No position to move from: the walk starts again from a re-found one.
    throw ETableChanged{};
  }
  TPinnedPage page = PinLeaf(position_.LeafPage());
  std::int32_t pageNumber = position_.LeafPage();
  // Slots count from 1. The clamp keeps the slot inside a leaf that now holds fewer entries than
  // when the position was taken.
  std::int32_t slot = std::min(position_.Slot(), page->EntryCount());
  std::int64_t ordinal = position_.Ordinal();
  // One key forward or back within the bounds; false at the end.
  const auto stepOnce = [&] {
    if (steps > 0) {
      if (ordinal >= lastBound_) {
        return false;
      }
      if (slot < page->EntryCount()) {
        ++slot;
        CheckKeyOrder(page->Key(slot - 2), page->Key(slot - 1));
      } else if (page->Next() != 0) {
        page = PinChainLeaf(*page, 1, leafRun_);
        pageNumber = page->Number();
        slot = 1;
      } else {
        return false;
      }
      ++ordinal;
    } else {
      if (ordinal <= firstBound_) {
        return false;
      }
      if (slot > 1) {
        --slot;
        CheckKeyOrder(page->Key(slot - 1), page->Key(slot));
      } else if (page->Previous() != 0) {
        page = PinChainLeaf(*page, -1, leafRun_);
        pageNumber = page->Number();
        slot = page->EntryCount();
      } else {
        return false;
      }
      --ordinal;
    }
    return true;
  };
  std::int32_t made = 0;
  for (; made < wanted; ++made) {
    // With filters, a step passes keys whose records the filters hide; at the end the
    // cursor stays on the last visible key it stood on.
    const std::int32_t fromPage = pageNumber;
    const std::int32_t fromSlot = slot;
    const std::int64_t fromOrdinal = ordinal;
    bool moved = stepOnce();
    // slot - 1 is the 0-based entry now under the walk. Keys whose records are hidden are passed
    // without counting as a step.
    while (moved && Filtered() && !bitmap_.Test(page->RecordNumber(slot - 1))) {
      moved = stepOnce();
    }
    // The end was reached, so the walk returns to where this step began, re-pinning that leaf if
    // it had left it, and the cursor keeps the last visible key. From ordinal 7 with firstBound_ 5
    // and keys 5 and 6 hidden, a step back passes 6 and 5, fails, and returns to 7 with Bof set.
    if (!moved) {
      if (pageNumber != fromPage) {
        pageNumber = fromPage;
        page = PinLeaf(pageNumber);
      }
      slot = std::min(fromSlot, page->EntryCount());
      ordinal = fromOrdinal;
      break;
    }
  }
  // The walk's run of leaves goes on: the position is set directly, not found anew.
  position_.StandOnKey(ordinal, pageNumber, slot, page->Key(slot - 1), page->RecordNumber(slot - 1));
  if (made == wanted) {
    position_.SetEnds(false, false);
  } else if (steps > 0) {
    position_.SetEof(true);
  } else {
    position_.SetBof(true);
  }
}

// In natural order every record counts as visible. In index order the current image must not be
// deleted and, under filters, its record number must be set in the bitmap. An empty table shows
// nothing.
bool TDataCursor::RecordVisible() const {
  if (TableRecordCount() == 0) {
    return false;
  }
  if (indexNumber_ == NaturalOrder) {
    return true;
  }
  return !View(current_).Deleted() && (!Filtered() || bitmap_.Test(CurrentRecordNumber()));
}

// Ends on a visible record or with both end flags set; TReadDirection::None skips forward. A
// visible record found on the way back is the last one in that direction, so the far-end flag is
// set while the cursor stays on it: a forward skip that hits Eof returns to the last visible
// record with Eof set.
void TDataCursor::SkipInvisible(TReadDirection direction) {
  const bool backward = direction == TReadDirection::Backward;
  // First in the asked direction, then back the other way from the end reached.
  const auto farEnd = [&] { return backward ? position_.Bof() : position_.Eof(); };
  const auto nearEnd = [&] { return backward ? position_.Eof() : position_.Bof(); };
  while (!farEnd()) {
    if (RecordVisible()) {
      return;
    }
    MoveBy(backward ? -1 : 1);
    ReadCurrentRecord(direction);
  }
  while (!nearEnd()) {
    if (RecordVisible()) {
      backward ? position_.SetBof(true) : position_.SetEof(true);
      return;
    }
    MoveBy(backward ? 1 : -1);
    ReadCurrentRecord(backward ? TReadDirection::Forward : TReadDirection::Backward);
  }
  position_.SetEnds(true, true);
}

// Leaves the cursor on the crack before the first visible record. It finds that record, the step
// back sets Bof without moving, and the backward skip keeps Bof, so Next then starts again from
// SeekFirstKey.
void TDataCursor::First() {
  Operation([&] {
    SeekFirstKey();
    ReadCurrentRecord(TReadDirection::Forward);
    SkipInvisible(TReadDirection::Forward);
    MoveBy(-1);
    ReadCurrentRecord(TReadDirection::Backward);
    SkipInvisible(TReadDirection::Backward);
  });
}

// Mirror of First: the cursor ends on the crack after the last visible record, with Eof set.
void TDataCursor::Last() {
  Operation([&] {
    SeekLastKey();
    ReadCurrentRecord(TReadDirection::Backward);
    SkipInvisible(TReadDirection::Backward);
    MoveBy(1);
    ReadCurrentRecord(TReadDirection::Forward);
    SkipInvisible(TReadDirection::Forward);
  });
}

// From the Bof crack the next record is the first one; otherwise the cursor moves one step
// forward. When that step runs off the end the status is NEXORA_EOF and the buffer is zero-filled.
TErrorCode TDataCursor::Next(std::uint8_t *buffer) {
  return Operation([&] {
    if (position_.Bof()) {
      SeekFirstKey();
    } else {
      MoveBy(1);
    }
    ReadCurrentRecord(TReadDirection::Forward);
    SkipInvisible(TReadDirection::Forward);
    return DeliverRecord(buffer, position_.Eof() ? NEXORA_EOF : NEXORA_NONE);
  });
}

TErrorCode TDataCursor::Prior(std::uint8_t *buffer) {
  return Operation([&] {
    if (position_.Eof()) {
      SeekLastKey();
    } else {
      MoveBy(-1);
    }
    ReadCurrentRecord(TReadDirection::Backward);
    SkipInvisible(TReadDirection::Backward);
    return DeliverRecord(buffer, position_.Bof() ? NEXORA_BOF : NEXORA_NONE);
  });
}

// A null buffer only receives the status. Any status other than NEXORA_NONE writes recordSize_
// zero bytes in place of the record.
TErrorCode TDataCursor::DeliverRecord(std::uint8_t *buffer, TErrorCode status) const {
  if (buffer != nullptr) {
    if (status == NEXORA_NONE) {
      std::copy(current_.begin(), current_.end(), buffer);
    } else {
      std::fill_n(buffer, recordSize_, 0);
    }
  }
  return status;
}

// Under filters this is the kept visible count, in physical order the bitmap's count, and
// otherwise the ordinals between the bounds. For example, firstBound_ 5 and lastBound_ 9 give 5,
// and the pair 0..0 gives 0.
std::int32_t TDataCursor::RecordCount() const {
  if (Filtered()) {
    return visibleCount_;
  }
  if (indexNumber_ == NaturalOrder) {
    return bitmap_.Count();
  }
  return firstBound_ <= 0 || lastBound_ < firstBound_ ? 0 : static_cast<std::int32_t>(lastBound_ - firstBound_ + 1);
}

// The 1-based place of the current key within the bounds: ordinal 7 with firstBound_ 5 is record
// 3. Ordinal 0 means no key, so the result is 0.
std::int32_t TDataCursor::RecNo() const {
  if (RecordCount() == 0 || position_.Ordinal() == 0) {
    return 0;
  }
  return static_cast<std::int32_t>(position_.Ordinal() - firstBound_ + 1);
}

std::int32_t TDataCursor::GetRecordCount() {
  return Operation([&] { return RecordCount(); });
}

std::int32_t TDataCursor::GetRecNo() {
  return Operation([&] { return RecNo(); });
}

// Moves to the recNo-th record and returns whether the cursor ended there. Out of range, the
// cursor goes to the first or last record and sets Bof or Eof.
bool TDataCursor::SetRecNo(std::int32_t recNo) {
  return Operation([&] {
    if (indexNumber_ == NaturalOrder) {
      // FindNext from 0 with a count gives the recNo-th set bit, or 0 when the bitmap holds fewer.
      const std::int32_t found = recNo < 1 ? 0 : bitmap_.FindNext(0, recNo);
      if (found == 0) {
        recNo < 1 ? SeekFirstKey() : SeekLastKey();
        recNo < 1 ? position_.SetBof(true) : position_.SetEof(true);
      } else {
        position_.StandOnRecord(found);
        position_.SetEnds(false, false);
      }
      ReadCurrentRecord(TReadDirection::None);
      return found != 0;
    }
    const std::int32_t count = RecordCount();
    if (recNo < 1 || recNo > count) {
      recNo < 1 ? SeekFirstKey() : SeekLastKey();
      recNo < 1 ? position_.SetBof(true) : position_.SetEof(true);
      ReadCurrentRecord(TReadDirection::None);
      return false;
    }
    TKeyPath path;
    // recNo 3 with firstBound_ 5 gives ordinal 7.
    const std::int64_t ordinal = firstBound_ + recNo - 1;
    std::vector<std::uint8_t> key(position_.Key().size());
    const std::optional<std::int32_t> record = Tree().KeyAt(ordinal, path, key.data());
    if (!record) {
      RaiseIfError(NEXORA_INDEXCORRUPT);
    }
    StandOnKey(ordinal, path, key.data(), *record);
    position_.SetEnds(false, false);
    // A hidden key gives way to the next visible one, which changes the ordinal, so RecNo no
    // longer matches and the result is false.
    if (Filtered() && !bitmap_.Test(position_.KeyRecordNumber())) {
      MoveBy(1);
    }
    ReadCurrentRecord(TReadDirection::None);
    SkipInvisible(TReadDirection::Forward);
    return RecNo() == recNo;
  });
}

// A physical-order bookmark is the 4-byte little-endian record number that CompareBookmarks reads
// back; an index bookmark is the full key.
std::uint16_t TDataCursor::GetBookmarkSize() const {
  return indexNumber_ == NaturalOrder ? 4 : static_cast<std::uint16_t>(layout_.KeyLength);
}

std::vector<std::uint8_t> TDataCursor::GetBookmark() const {
  std::vector<std::uint8_t> bookmark(GetBookmarkSize());
  GetBookmark(bookmark);
  return bookmark;
}

void TDataCursor::GetBookmark(std::span<std::uint8_t> dest) const {
  position_.WriteBookmark(dest, indexNumber_ == NaturalOrder);
}

int TDataCursor::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
  if (indexNumber_ == NaturalOrder) {
    const auto left = LoadLittleEndian<std::int32_t>(a.data());
    const auto right = LoadLittleEndian<std::int32_t>(b.data());
    return left < right ? -1 : left > right ? 1 : 0;
  }
  return CompareKeys(a.data(), b.data(), layout_.KeyLength);
}

// Returns true whenever acceptNearest is set. Otherwise it returns true only when the cursor
// stands on a record whose bookmark compares equal to the one given.
bool TDataCursor::GotoBookmark(std::span<const std::uint8_t> bookmark, bool acceptNearest) {
  return Operation([&] {
    if (bookmark.size() != GetBookmarkSize()) {
      RaiseIfError(NEXORA_OUTOFRANGE, "bookmark size");
    }
    if (indexNumber_ == NaturalOrder) {
      const auto wanted = LoadLittleEndian<std::int32_t>(bookmark.data());
      // A record number of 0 leaves the position as it is. Otherwise the number is clamped to the
      // file's records and the nearest set record is taken: first the one at or after it, then the
      // one before it.
      if (wanted != 0) {
        const std::int32_t clamped = std::clamp(wanted, 1, std::max(1, PhysicalRecordCount()));
        position_.SetEnds(false, false);
        std::int32_t found = bitmap_.FindNext(clamped - 1);
        found = found != 0 ? found : bitmap_.FindPrior(clamped);
        if (found == 0) {
          SetNoRecords();
        } else {
          position_.StandOnRecord(found);
        }
      }
    } else {
      FindKeyPositioned(bookmark.data(), {.Nearest = true, .KeepCracks = acceptNearest});
    }
    ReadCurrentRecord(TReadDirection::None);
    SkipInvisible(TReadDirection::Forward);
    if (acceptNearest) {
      return true;
    }
    const std::vector<std::uint8_t> current = GetBookmark();
    return !(position_.Bof() && position_.Eof()) && CompareBookmarks(current, bookmark) == 0;
  });
}

std::vector<std::uint8_t> TDataCursor::BuildKey(std::span<const std::uint8_t> image) const {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(layout_.KeyLength), 0);
  nexora::BuildKey(layout_, image, key.data());
  return key;
}

int TDataCursor::CompareKeys(const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) const {
  return nexora::CompareKeys(layout_, a, b, length);
}

bool TDataCursor::FindKey(const std::uint8_t *key, bool nearest) {
  return Operation([&] {
    const bool exact = FindKeyPositioned(key, {.Nearest = nearest});
    ReadCurrentRecord(TReadDirection::None);
    SkipInvisible(TReadDirection::Forward);
    // A key whose record the filters hide gives way to the next visible one: no match.
    return exact && !(position_.Bof() && position_.Eof()) &&
           CompareKeys(position_.Key().data(), key, layout_.KeyLength) == 0;
  });
}

// Stands on key, or with options.Nearest on the place where key would sort, and returns whether an
// exact match inside the range was found. Natural order has no keys, so it returns false without
// moving unless the table is empty. Without Nearest, a missing key leaves the position untouched.
bool TDataCursor::FindKeyPositioned(const std::uint8_t *key, TKeySearchOptions options) {
  if (TableRecordCount() == 0 || indexNumber_ == NaturalOrder) {
    if (TableRecordCount() == 0) {
      SetNoRecords();
    }
    return false;
  }
  // Captured before the search moves the cursor, for KeepCracks below.
  const bool wasBof = position_.Bof();
  const bool wasEof = position_.Eof();
  if (RecordCount() == 0) {
    SetNoRecords();
    return false;
  }
  bool exact = false;
  if (UsesKeyList()) {
    const TKeyList::TFound found = keyList_.Find(layout_, key);
    if (!found.Exact && !options.Nearest) {
      return false;
    }
    StandOnKeyListEntry(found.Position);
    position_.SetEnds(false, found.PastEnd);
    exact = found.Exact;
  } else {
    TKeyPath path;
    const TTreeSearch search = Tree().Find(key, path);
    if (!search.Exact && !options.Nearest) {
      return false;
    }
    // Keys outside the range give way to its first or last key.
    const bool pastEnd = search.Ordinal > lastBound_;
    StandOnOrdinal(std::clamp<std::int64_t>(search.Ordinal, firstBound_, lastBound_));
    position_.SetEnds(false, pastEnd);
    exact = search.Exact && search.Ordinal >= firstBound_ && search.Ordinal <= lastBound_;
  }
  // A cursor that was on the Bof crack stays there only when the key found is the first record,
  // because one step back then sets Bof; otherwise the step is undone. Eof is kept the same way at
  // the last record.
  if (options.KeepCracks) {
    if (wasBof) {
      MoveBy(-1);
      if (!position_.Bof()) {
        MoveBy(1);
      }
    }
    if (wasEof) {
      MoveBy(1);
      if (!position_.Eof()) {
        MoveBy(-1);
      }
    }
  }
  return exact;
}

// Finds the cursor's place again after the sets were rebuilt or the table changed. In physical
// order it takes the same record or the nearest one after, else the one before; in index order it
// searches for the key built from the current record image, keeping cracks.
void TDataCursor::Reposition() {
  if (indexNumber_ == NaturalOrder) {
    const std::int32_t physical = position_.Physical();
    std::int32_t found = bitmap_.FindNext(physical - 1);
    found = found != 0 ? found : bitmap_.FindPrior(physical);
    if (found == 0) {
      SetNoRecords();
    } else {
      position_.StandOnRecord(found);
    }
  } else if (TableRecordCount() == 0) {
    SetNoRecords();
  } else {
    const std::vector<std::uint8_t> key = BuildKey(current_);
    FindKeyPositioned(key.data(), {.Nearest = true, .KeepCracks = true});
  }
  ReadCurrentRecord(TReadDirection::None);
  SkipInvisible(TReadDirection::Forward);
}

} // namespace nexora
