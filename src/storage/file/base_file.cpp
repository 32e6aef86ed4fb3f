/*
 * Implements the per-name file state shared by every opener: a list of handles, each with its own
 * position, guarded by handlesLock_, and an in-process table of locked byte ranges guarded by
 * regionLock_. Seek computes targets with overflow checks and stores them on the handle;
 * subclasses supply the transfers and the size. Inserts keep the ranges disjoint by checking only
 * the neighbours of the new range, merging adjacent single-byte locks into one Singles run that
 * RemoveRange splits again byte by byte. Closing the last handle drops every range lock.
 */
#include "storage/file/base_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "engine/data_engine.h"

namespace nexora {

TBaseFile::TBaseFile(TDataEngine &engine) : engine_(engine) {}

TBaseFile::~TBaseFile() = default;

std::int64_t TBaseFile::GetSize() { return size_; }

std::int32_t TBaseFile::AddHandle() {
  std::lock_guard lock(handlesLock_);
  // Ids start at 1 and only grow, so a closed id is not handed out again.
  handles_.push_back({++lastHandleId_, 0});
  return lastHandleId_;
}

std::int32_t TBaseFile::CreateHandle() {
  size_ = 0;
  return AddHandle();
}

std::int32_t TBaseFile::OpenHandle() { return AddHandle(); }

void TBaseFile::CloseHandle(std::int32_t id) {
  bool last = false;
  {
    std::lock_guard lock(handlesLock_);
    const auto found =
        std::find_if(handles_.begin(), handles_.end(), [id](const TFileHandle &h) { return h.Id == id; });
    if (found == handles_.end()) {
      return;
    }
    handles_.erase(found);
    // Emptiness is decided under the handle lock, which is released before the region lock is
    // taken: the two locks are never held together here.
    last = handles_.empty();
  }
  if (last) {
    std::lock_guard lock(regionLock_);
    lockedRanges_.clear();
  }
}

void TBaseFile::CloseAllHandles() {
  // Ids are copied first because CloseHandle takes handlesLock_ itself and std::mutex is not
  // recursive.
  std::vector<std::int32_t> ids;
  {
    std::lock_guard lock(handlesLock_);
    for (const TFileHandle &handle : handles_) {
      ids.push_back(handle.Id);
    }
  }
  for (const std::int32_t id : ids) {
    CloseHandle(id);
  }
}

std::int32_t TBaseFile::OpenCount() const {
  std::lock_guard lock(handlesLock_);
  return static_cast<std::int32_t>(handles_.size());
}

bool TBaseFile::HasHandle(std::int32_t id) const { return PositionOf(id).has_value(); }

std::int32_t TBaseFile::Rename(const std::string &newName) {
  name_ = newName;
  return 0;
}

std::int32_t TBaseFile::Delete() { return 0; }

bool TBaseFile::Flush(std::int32_t) { return true; }

std::optional<std::int64_t> TBaseFile::PositionOf(std::int32_t id) const {
  std::lock_guard lock(handlesLock_);
  for (const TFileHandle &handle : handles_) {
    if (handle.Id == id) {
      return handle.Position;
    }
  }
  return std::nullopt;
}

void TBaseFile::SetPosition(std::int32_t id, std::int64_t position) {
  std::lock_guard lock(handlesLock_);
  for (TFileHandle &handle : handles_) {
    if (handle.Id == id) {
      handle.Position = position;
    }
  }
}

std::optional<std::int64_t> TBaseFile::SeekTarget(std::int64_t position, std::int64_t size, int origin,
                                                  std::int64_t offset) {
  std::int64_t base = 0;
  switch (origin) {
  case 0:
    break;
  case 1:
    base = position;
    break;
  case 2:
    base = size;
    break;
  default:
    return std::nullopt;
  }
  std::int64_t target = 0;
  // Rejects overflow and negative targets: position 10, origin 1 and offset -11 give -1, so
  // nullopt.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    return std::nullopt;
  }
  return target;
}

std::int64_t TBaseFile::Seek(std::int32_t id, int origin, std::int64_t offset) {
  const std::optional<std::int64_t> position = PositionOf(id);
  if (!position) {
    return FailWith(EBADF);
  }
  // The size is asked for only for origin 2; a negative size returns -1 without setting errno
  // here.
  const std::int64_t size = origin == 2 ? GetSize() : 0;
  if (size < 0) {
    return -1;
  }
  const std::optional<std::int64_t> target = SeekTarget(*position, size, origin, offset);
  if (!target) {
    return FailWith(EINVAL);
  }
  SetPosition(id, *target);
  return *target;
}

bool TBaseFile::InsertRange(std::int64_t length, std::int64_t offset) {
  std::int64_t end = 0;
  // end is the last locked byte, inclusive: length 4 at offset 10 gives end 13.
  if (length < 1 || offset < 0 || __builtin_add_overflow(offset, length - 1, &end)) {
    return false;
  }
  std::lock_guard lock(regionLock_);
  const auto next = lockedRanges_.lower_bound(offset);
  // The first range starting at or after offset overlaps when it starts no later than end.
  if (next != lockedRanges_.end() && next->second.Start <= end) {
    return false;
  }
  const auto prior = next != lockedRanges_.begin() ? std::prev(next) : lockedRanges_.end();
  // The range starting just before offset overlaps when its End reaches offset.
  if (prior != lockedRanges_.end() && prior->second.End >= offset) {
    return false;
  }
  if (length > 1) {
    // Ranges longer than one byte are stored alone and never merged.
    lockedRanges_.emplace_hint(next, offset, TLockedRange{offset, end, length, false});
    return true;
  }
  // A single byte joins a Singles run ending just before it or starting just after it: with runs
  // [5, 12] split as [5, 7] and [9, 12], locking 8 makes one run [5, 12].
  const bool joinsPrior = prior != lockedRanges_.end() && prior->second.Singles && prior->second.End + 1 == offset;
  const bool joinsNext = next != lockedRanges_.end() && next->second.Singles && next->second.Start == offset + 1;
  if (joinsPrior) {
    TLockedRange &run = prior->second;
    run.End = joinsNext ? next->second.End : offset;
    run.Length = run.End - run.Start + 1;
    if (joinsNext) {
      lockedRanges_.erase(next);
    }
  } else if (joinsNext) {
    const std::int64_t last = next->second.End;
    lockedRanges_.erase(next);
    // The map is keyed by start, so a run extended at its front is erased and inserted again under
    // the new key.
    lockedRanges_.emplace(offset, TLockedRange{offset, last, last - offset + 1, true});
  } else {
    lockedRanges_.emplace_hint(next, offset, TLockedRange{offset, offset, 1, true});
  }
  return true;
}

std::optional<TLockedRange> TBaseFile::RemoveRange(std::int64_t offset) {
  std::lock_guard lock(regionLock_);
  // The last range starting at or before offset is the only one that can contain it.
  auto found = lockedRanges_.upper_bound(offset);
  if (found == lockedRanges_.begin()) {
    return std::nullopt;
  }
  found = std::prev(found);
  const TLockedRange range = found->second;
  // A Singles run can be unlocked at any of its bytes; any other range only at its start.
  if (range.End < offset || (!range.Singles && range.Start != offset)) {
    return std::nullopt;
  }
  if (!range.Singles) {
    lockedRanges_.erase(found);
    return range;
  }
  // One byte of a run: what lies before and after it stays locked.
  if (range.Start == offset) {
    lockedRanges_.erase(found);
  } else {
    // Unlocking 8 from run [5, 12] keeps [5, 7], adds [9, 12] below and returns [8, 8].
    found->second.End = offset - 1;
    found->second.Length = offset - range.Start;
  }
  if (range.End > offset) {
    lockedRanges_.emplace(offset + 1, TLockedRange{offset + 1, range.End, range.End - offset, true});
  }
  return TLockedRange{offset, offset, 1, true};
}

bool TBaseFile::LockRegion(std::int64_t length, std::int64_t offset) { return InsertRange(length, offset); }

// The length is not used: the range is found by its offset alone.
bool TBaseFile::UnlockRegion(std::int64_t, std::int64_t offset) { return RemoveRange(offset).has_value(); }

std::int32_t TBaseFile::FailWith(int errorNumber) {
  errno = errorNumber;
  // The mapped error is what the calling thread's next raise carries.
  engine_.MapLastOSError();
  return -1;
}

} // namespace nexora
