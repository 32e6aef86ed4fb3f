#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/index/index_def.h"
#include "storage/index/index_keys.h"

namespace nexora {

class TDataCursor;

// The most fields a locate searches by.
inline constexpr std::size_t MaxLocateFields = 128;

// One search of a locate (TRecordLocator::LocateRecord): the search image and, over the temporary index definition,
// its key and the number of key bytes that must compare equal. A record matches when the
// key of its image under the same layout equals the search key over those bytes
// (CompareKeys: strings by the table's collation, upper-cased for a case-insensitive
// search, so the filter and the index decide alike).
struct TLocateSearch {
  std::vector<std::int16_t> Fields;
  std::vector<std::uint8_t> Image;
  std::int32_t Partial = 0;
  bool CaseInsensitive = false;
  TIndexDef Definition;
  TKeyLayout Layout;
  std::vector<std::uint8_t> Key;
  std::int32_t Length = 0;
  // Key keeps wide strings as their code units: a case-insensitive search folds them here.
  bool FoldWide = false;
  // Whether the matches are one run of keys in an index with these leading key fields, so
  // that the lowest key with the search prefix begins them. Not so for a partial string
  // under a locale's collation (the records sharing leading characters need not sort
  // together) nor for case-insensitive wide strings (index keys do not fold them).
  bool IndexCanAnswer = true;

  // The key of an image under Layout (wide strings folded when FoldWide).
  std::vector<std::uint8_t> KeyOf(std::span<const std::uint8_t> image) const;
  // Whether the image's values in the search fields are the search values.
  bool Matches(std::span<const std::uint8_t> image) const;
};

// The temporary index definition of a search: the fields (at most MaxLocateFields) as key
// fields in order, the case-insensitive flag, nothing unique or descending.
TIndexDef LocateIndexDef(std::span<const std::int16_t> fields, bool caseInsensitive);

// The search of the cursor's table for the values of `fields` (user fields 1 to the field
// count, or -1 RecordID, -2 RecordHash; 1 to MaxLocateFields of them) in the search image;
// partialLength > 0 matches only that many leading characters of the last field, a string
// field. Raises 9985 for a field count outside 1 to MaxLocateFields, a field number the
// table lacks, a partial length below 0 or on a field that is not a string field, or an
// image shorter than the record; 12292 for a BLOB field. Requires an open cursor.
TLocateSearch MakeLocateSearch(const TDataCursor &cursor, std::span<const std::int16_t> fields,
                               std::int16_t partialLength, bool caseInsensitive, std::span<const std::uint8_t> search);

} // namespace nexora
