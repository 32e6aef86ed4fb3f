#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cursor/locate_search.h"

namespace nexora {

class TDataCursor;

// Finds records of a cursor by field values (Locate): down an index whose leading key
// fields are the search fields, or through a temporary filter of the matching records, and
// leaves the cursor on the record found. Owned by its cursor, whose moves it makes; used by
// the cursor's thread; the cursor must be open.
class TRecordLocator {
public:
  // How LocateRecord searched.
  enum class TLocatePath : std::uint8_t { None, Index, Filter };

  explicit TRecordLocator(TDataCursor &cursor) : cursor_(cursor) {}

  // The first index 0 to the index count whose leading key fields are the definition's
  // key fields in order; when one of them is a string field the index's case-insensitive
  // flag must equal the definition's. Nothing when none is.
  std::optional<std::uint8_t> FindMatchingIndex(const TIndexDef &search) const;
  // Positions on the first visible record whose values in `fields` equal those of the
  // search image (a null field there must be null) and copies it into result; true when
  // one was found. The fields, partialLength and the errors raised are MakeLocateSearch's;
  // caseInsensitive compares string fields without regard to case. Through a matching
  // index (no range set, or the index is the active one) the match with the lowest key of
  // that index; otherwise through a temporary filter the first match in the active order.
  // When nothing matches the cursor stays on the record (or the crack) it stood on. An
  // empty search image finds nothing and changes nothing; result and search may be the
  // same image; 9985 for a result shorter than the record.
  bool LocateRecord(std::span<const std::int16_t> fields, std::span<std::uint8_t> result, std::int16_t partialLength,
                    bool caseInsensitive, std::span<const std::uint8_t> search);
  // For tools and tests: always search through the temporary filter.
  void SetLocateThroughFilter(bool value) { throughFilter_ = value; }
  TLocatePath LastLocatePath() const { return lastPath_; }

private:
  bool LocateThroughIndex(const TLocateSearch &search, std::uint8_t index, std::span<std::uint8_t> result);
  bool LocateThroughFilter(const TLocateSearch &search, std::span<std::uint8_t> result);
  // Replaces the bytes of an active-index key from `length` on with the fillers that sort
  // first, so that the key is the lowest one with that prefix.
  void PadKeyLow(std::vector<std::uint8_t> &key, std::int32_t length) const;

  TDataCursor &cursor_;
  bool throughFilter_ = false;
  TLocatePath lastPath_ = TLocatePath::None;
};

} // namespace nexora
