// The ring of record buffers, navigation and bookmarks.
#include <algorithm>

#include "dataset/dataset.h"
#include "dataset/dataset_error.h"

namespace nexora {

// buffers_ holds one buffer more than bufferCount_; the last is the spare.
std::span<std::uint8_t> TDataSet::SpareBuffer() {
  return buffers_.empty() ? std::span<std::uint8_t>{} : buffers_.back();
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) {
    return;
  }
  std::size_t count = 1;
  for (const TDataSetObserver *observer : observers_) {
    count = std::max(count, observer->WantedBufferCount());
  }
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(std::size_t count) {
  if (count == bufferCount_) {
    return;
  }
  if (count < recordCount_) {
    // Keep the active record inside the smaller ring.
    if (activeRecord_ >= count) {
      // E.g. 8 records, active 7, new count 5: shift 3 rotates records 3–7 into slots 0–4 and the
      // active index to 4.
      const std::size_t shift = activeRecord_ - count + 1;
      std::rotate(buffers_.begin(), buffers_.begin() + static_cast<std::ptrdiff_t>(shift),
                  buffers_.begin() + static_cast<std::ptrdiff_t>(recordCount_));
      activeRecord_ -= shift;
    }
    recordCount_ = count;
  }
  // A count of 0 keeps no buffers, not even a spare.
  const std::size_t wanted = count == 0 ? 0 : count + 1;
  while (buffers_.size() > wanted) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  while (buffers_.size() < wanted) {
    buffers_.push_back(AllocRecordBuffer());
  }
  const bool grew = count > bufferCount_;
  bufferCount_ = count;
  CursorPosChanged();
  // A larger ring on an open dataset is filled with the records after the last one buffered.
  if (grew && state_ != dsInactive) {
    GetNextRecords();
  }
}

void TDataSet::ReallocateBuffers() {
  ClearBuffers();
  for (TRecordBuffer &buffer : buffers_) {
    FreeRecordBuffer(buffer);
    buffer = AllocRecordBuffer();
  }
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  // -1 means no buffered record is known to be under the engine cursor, so the next
  // SetCurrentRecord always repositions.
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer to a new slot, shifting those between by one: 0 to 3 turns A B C D into B C D
// A, 3 to 0 into D A B C.
void TDataSet::MoveBuffer(std::size_t from, std::size_t to) {
  const auto at = [&](std::size_t i) { return buffers_.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else if (from > to) {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

// Positions the engine cursor on a buffer's record unless it is already there; a bfBOF or bfEOF
// buffer goes to the first or last position instead.
void TDataSet::SetCurrentRecord(std::size_t index) {
  if (currentRecord_ == static_cast<std::ptrdiff_t>(index)) {
    return;
  }
  const std::span<std::uint8_t> buffer = buffers_[index];
  switch (GetBookmarkFlag(buffer)) {
  case bfCurrent:
  case bfInserted:
    InternalSetToRecord(buffer);
    break;
  case bfBOF:
    InternalFirst();
    break;
  case bfEOF:
    InternalLast();
    break;
  }
  currentRecord_ = static_cast<std::ptrdiff_t>(index);
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) {
    SetCurrentRecord(activeRecord_);
  }
}

// Reads the record after the last buffered one into the spare slot, which on success joins the
// ring as its last record.
bool TDataSet::GetNextRecord() {
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
  }
  const bool found = GetRecord(buffers_[recordCount_], gmNext, true) == grOK;
  if (!found) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // Full: the oldest buffer becomes the spare, the new record the last of the ring.
    MoveBuffer(0, recordCount_);
    // The active index follows its record down a slot; from 0 it stays, now on the new first
    // record.
    if (activeRecord_ > 0) {
      --activeRecord_;
    }
  }
  currentRecord_ = static_cast<std::ptrdiff_t>(recordCount_ - 1);
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) {
    SetCurrentRecord(0);
  }
  const bool found = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
  if (!found) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record goes first; when full, the last buffer becomes the spare.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    } else if (activeRecord_ + 1 < recordCount_) {
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) {
    ++count;
  }
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) {
    ++count;
  }
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    // The ring was already emptied, so observers hear of it before the error passes on.
    DataEvent(deDataSetChange);
    throw;
  }
  bof_ = true;
  eof_ = recordCount_ == 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  bof_ = recordCount_ == 0;
  activeRecord_ = recordCount_ == 0 ? 0 : recordCount_ - 1;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Returns the signed distance moved: MoveBy(5) with two records after the active one and none
// further in the table returns 2 and sets eof_.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  // Forward at eof_, backward at bof_ or a zero distance does nothing, not even scroll events.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    DoBeforeScroll();
    bof_ = false;
    eof_ = false;
    const std::size_t wasActive = activeRecord_;
    bool scrolledRing = false;
    while (distance > 0) {
      if (activeRecord_ + 1 < recordCount_) {
        ++activeRecord_;
      } else if (GetNextRecord()) {
        activeRecord_ = recordCount_ - 1;
        scrolledRing = true;
      } else {
        eof_ = true;
        break;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (activeRecord_ > 0) {
        --activeRecord_;
      } else if (GetPriorRecord()) {
        activeRecord_ = 0;
        scrolledRing = true;
      } else {
        bof_ = true;
        break;
      }
      ++distance;
      --moved;
    }
    // A scroll event with the index change suffices unless a read shifted the ring's records.
    if (scrolledRing) {
      DataEvent(deDataSetChange);
    } else {
      DataEvent(deDataSetScroll, static_cast<std::intptr_t>(activeRecord_) - static_cast<std::intptr_t>(wasActive));
    }
    DoAfterScroll();
  }
  return moved;
}

// Reads the engine's current record into the spare slot, falling back to the next and then the
// prior unless exact, and empties the ring when none is found.
void TDataSet::Resync(TResyncMode mode) {
  const std::span<std::uint8_t> spare = buffers_[recordCount_];
  if (mode.Exact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) {
      Error(SRecordNotFound);
    }
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Records to read before it: centred puts it mid-ring, e.g. 4 for 9 buffers; otherwise it keeps
  // its old slot, capped to the ring.
  std::size_t before = mode.Center ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    // GetPriorRecord keeps the active index on the resynced record; the last GetPriorRecords fills
    // the ring when the table ended first.
    while (before > 0 && GetPriorRecord()) {
      --before;
    }
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  // Only a browsed record read from the table (bfCurrent) has a bookmark; inserted and
  // end-placeholder buffers give an empty one.
  if (Active() && recordCount_ > 0 && state_ == dsBrowse && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    GetBookmarkData(ActiveBuffer(), bookmark);
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark &bookmark) {
  if (bookmark.empty()) {
    return;
  }
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({.Exact = true, .Center = true});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark &) { return false; }

int TDataSet::CompareBookmarks(const TBookmark &, const TBookmark &) { return 0; }

} // namespace nexora
