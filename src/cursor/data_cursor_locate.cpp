#include <algorithm>

#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "engine/data_locale.h"
#include "platform/os/unicode_text.h"
#include "storage/record/record_layout.h"
#include "tables/data_session.h"

namespace nexora {

// One search of LocateRecord: the search image and, over the temporary index definition,
// its key and the number of key bytes that must compare equal. A record matches when the
// key of its image under the same layout equals the search key over those bytes
// (CompareKeys: strings by the table's collation, upper-cased for a case-insensitive
// search, so the filter and the index decide alike).
struct TDataCursor::TLocateSearch {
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

  std::vector<std::uint8_t> KeyOf(std::span<const std::uint8_t> image) const {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(Layout.KeyLength), 0);
    nexora::BuildKey(Layout, image, key.data());
    if (FoldWide) {
      for (const TKeySegment &segment : Layout.Segments) {
        if (segment.Type != ftcString || segment.Subtype != fstWideString || key[segment.KeyOffset] == 0) {
          continue;
        }
        for (std::int32_t at = segment.KeyOffset + 1; at + 1 < segment.KeyOffset + 1 + segment.KeySize; at += 2) {
          auto unit = static_cast<char16_t>(key[at] | key[at + 1] << 8);
          if (const std::optional<char> byte = Windows1252Byte(unit)) {
            const std::u16string upper = Windows1252ToUtf16(UpperLocaleText(Layout.LocaleId, std::string(1, *byte)));
            unit = upper.empty() ? unit : upper.front();
          }
          key[at] = static_cast<std::uint8_t>(unit & 0xFF);
          key[at + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
      }
    }
    return key;
  }

  bool Matches(std::span<const std::uint8_t> image) const {
    const std::vector<std::uint8_t> key = KeyOf(image);
    return nexora::CompareKeys(Layout, key.data(), Key.data(), Length) == 0;
  }
};

// The temporary filter: accepts exactly the records that match the search.
class TDataCursor::TLocateFilter : public TCursorFilter {
public:
  explicit TLocateFilter(const TLocateSearch &search) : search_(search) {}
  bool Accepts(const TDataCursor &, std::span<const std::uint8_t> image) override {
    return search_.Matches(image);
  }

private:
  const TLocateSearch &search_;
};

TIndexDef TDataCursor::LocateIndexDef(std::span<const std::int16_t> fields, bool caseInsensitive) {
  TIndexDef def;
  const std::size_t count = std::min(fields.size(), MaxLocateFields);
  for (std::size_t i = 0; i < count; ++i) {
    def.SetFieldNumber(i, fields[i]);
  }
  def.SetFieldCount(static_cast<std::uint8_t>(count));
  def.SetCaseInsensitive(caseInsensitive);
  return def;
}

std::optional<std::uint8_t> TDataCursor::FindMatchingIndex(const TIndexDef &search) const {
  const std::size_t count = search.FieldCount();
  bool hasString = false;
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDef *def = KeyFieldDef(*table_, search.FieldNumber(i));
    hasString = hasString || (def != nullptr && def->Type() == ftcString);
  }
  const TIndexFile &index = table_->IndexFile();
  for (std::int32_t number = 0; number <= IndexCount(); ++number) {
    const TIndexDef &def = index.IndexDef(number);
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

TDataCursor::TLocateSearch TDataCursor::MakeLocateSearch(std::span<const std::int16_t> fields,
                                                         std::int16_t partialLength, bool caseInsensitive,
                                                         std::span<const std::uint8_t> search) const {
  const auto raise = [&](TErrorCode code, const std::string &field, const std::string &detail) {
    directory_.Session().Engine().RaiseError(code, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                               .TableName = tableName_,
                                                               .FieldName = field,
                                                               .Detail = detail});
  };
  if (fields.empty() || fields.size() > MaxLocateFields) {
    raise(NEXORA_OUTOFRANGE, std::to_string(fields.size()), "locate field count");
  }
  if (search.size() < recordSize_) {
    raise(NEXORA_OUTOFRANGE, {}, "search image size");
  }
  TLocateSearch result;
  result.Fields.assign(fields.begin(), fields.end());
  result.Image.assign(search.begin(), search.begin() + recordSize_);
  result.CaseInsensitive = caseInsensitive;
  const std::uint32_t locale = table_->DataFile().GetLocaleId();
  bool wide = false;
  for (const std::int16_t number : fields) {
    const TFieldDef *def = KeyFieldDef(*table_, number);
    if (def == nullptr) {
      raise(NEXORA_OUTOFRANGE, std::to_string(number), {});
    }
    if (def->Type() == ftcBlob) {
      raise(NEXORA_SEARCHCOLREQD, def->Name(), "locate");
    }
    wide = wide || (def->Type() == ftcString && def->Subtype() == fstWideString);
  }
  const TFieldDef &last = *KeyFieldDef(*table_, fields.back());
  if (partialLength < 0 || (partialLength > 0 && last.Type() != ftcString)) {
    raise(NEXORA_OUTOFRANGE, last.Name(), "partial length");
  }
  result.Partial = partialLength;
  result.Definition = LocateIndexDef(fields, caseInsensitive);
  std::optional<TKeyLayout> layout = TKeyLayout::ForIndex(result.Definition, *table_);
  if (!layout) {
    raise(NEXORA_OUTOFRANGE, {}, "locate fields");
  }
  result.Layout = std::move(*layout);
  result.FoldWide = caseInsensitive && wide;
  const TKeySegment &segment = result.Layout.Segments.back();
  result.Length = segment.KeyOffset + 1 + segment.KeySize;
  if (partialLength > 0) {
    const std::int32_t unit = segment.Subtype == fstWideString ? 2 : 1;
    result.Length = segment.KeyOffset + 1 + std::min(partialLength * unit, segment.KeySize);
  }
  result.IndexCanAnswer = !(partialLength > 0 && locale != AnsiStandardLocaleId) && !result.FoldWide;
  result.Key = result.KeyOf(result.Image);
  return result;
}

TDataCursor::TPositionState TDataCursor::SavePosition() const {
  return TPositionState{.Ordinal = ordinal_,
                        .LeafPage = leafPage_,
                        .Slot = slot_,
                        .Key = currentKey_,
                        .KeyRecordNumber = keyRecordNumber_,
                        .Physical = physical_,
                        .Bof = bof_,
                        .Eof = eof_,
                        .FirstBound = firstBound_,
                        .LastBound = lastBound_,
                        .KeyListPosition = keyListPosition_,
                        .Current = current_};
}

void TDataCursor::RestorePosition(const TPositionState &state) {
  ordinal_ = state.Ordinal;
  leafPage_ = state.LeafPage;
  slot_ = state.Slot;
  currentKey_ = state.Key;
  keyRecordNumber_ = state.KeyRecordNumber;
  physical_ = state.Physical;
  bof_ = state.Bof;
  eof_ = state.Eof;
  firstBound_ = state.FirstBound;
  lastBound_ = state.LastBound;
  keyListPosition_ = state.KeyListPosition;
  current_ = state.Current;
}

void TDataCursor::PadKeyLow(std::vector<std::uint8_t> &key, std::int32_t length) const {
  const TOrderTable &order = directory_.Session().Engine().GetLocaleOrderTable(layout_.LocaleId);
  std::int32_t end = 0;
  for (const TKeySegment &segment : layout_.Segments) {
    end = segment.KeyOffset + 1 + segment.KeySize;
    if (end <= length) {
      continue;
    }
    // The filler that sorts first in this segment's order (SetRange's low fillers).
    const std::uint8_t filler =
        segment.Type == ftcString ? (segment.Descending ? order.back() : order.front()) : (segment.Descending ? 255 : 0);
    std::fill(key.begin() + std::max(length, segment.KeyOffset), key.begin() + end, filler);
  }
  std::fill(key.begin() + std::max(length, end), key.end(), 0);
}

bool TDataCursor::LocateThroughIndex(const TLocateSearch &search, std::uint8_t index, std::span<std::uint8_t> result) {
  const std::uint8_t active = indexNumber_;
  try {
    AssignIndex(index);
    std::vector<std::uint8_t> key = BuildKey(search.Image);
    // The search fields lead this index's key, so their key bytes lie where they lie in
    // the temporary layout.
    PadKeyLow(key, search.Length);
    FindKeyPositioned(key.data(), {.Nearest = true});
    ReadCurrentRecord(TReadDirection::Forward);
    SkipInvisible(TReadDirection::Forward);
    // The first visible key not below the lowest key with the search prefix: a match when
    // its record's values are the search values.
    const bool found = !bof_ && !eof_ && search.Matches(current_);
    const std::int32_t recordNumber = CurrentRecordNumber();
    AssignIndex(active);
    if (!found) {
      return false;
    }
    if (active == NaturalOrder) {
      physical_ = recordNumber;
      ordinal_ = 0;
      bof_ = false;
      eof_ = false;
    } else if (active != index) {
      // Stand on the same record in the active order.
      const std::vector<std::uint8_t> activeKey = BuildKey(current_);
      const bool exact = FindKeyPositioned(activeKey.data(), {.Nearest = true});
      ReadCurrentRecord(TReadDirection::None);
      if (!exact || bof_ || eof_ || CurrentRecordNumber() != recordNumber) {
        return false;
      }
    }
  } catch (...) {
    AssignIndex(active);
    throw;
  }
  std::copy(current_.begin(), current_.end(), result.begin());
  return true;
}

bool TDataCursor::LocateThroughFilter(const TLocateSearch &search, std::span<std::uint8_t> result) {
  // The cursor's own sets, given back untouched when the temporary filter goes.
  TRecordsBitmap bitmap = bitmap_;
  const std::int32_t visible = visibleCount_;
  std::vector<std::vector<std::uint8_t>> keyList = keyList_;
  const std::uint8_t keyListIndex = keyListIndex_;
  const std::int32_t keyListPosition = keyListPosition_;
  const auto filter = std::make_shared<TLocateFilter>(search);
  const auto removeFilter = [&] {
    filters_.erase(std::find(filters_.begin(), filters_.end(), filter));
    bitmap_ = std::move(bitmap);
    visibleCount_ = visible;
    keyList_ = std::move(keyList);
    keyListIndex_ = keyListIndex;
    keyListPosition_ = keyListPosition;
  };
  filters_.push_back(filter);
  bool found = false;
  std::int32_t recordNumber = 0;
  std::vector<std::uint8_t> key;
  try {
    RebuildSets();
    if (RecordCount() != 0) {
      SeekFirstKey();
      if (!(bof_ && eof_)) {
        bof_ = false;
        eof_ = false;
        ReadCurrentRecord(TReadDirection::Forward);
        SkipInvisible(TReadDirection::Forward);
        found = RecordCount() != 0 && !bof_ && !eof_ && search.Matches(current_);
      }
    }
    recordNumber = CurrentRecordNumber();
    key = currentKey_;
  } catch (...) {
    removeFilter();
    throw;
  }
  removeFilter();
  if (!found) {
    return false;
  }
  if (indexNumber_ != NaturalOrder) {
    // The found key in the cursor's own sets (its key list, when it has one).
    if (!FindKeyPositioned(key.data(), {}) || CurrentRecordNumber() != recordNumber) {
      return false;
    }
    bof_ = false;
    eof_ = false;
  }
  std::copy(current_.begin(), current_.end(), result.begin());
  return true;
}

bool TDataCursor::LocateRecord(std::span<const std::int16_t> fields, std::span<std::uint8_t> result,
                               std::int16_t partialLength, bool caseInsensitive, std::span<const std::uint8_t> search) {
  if (search.empty()) {
    return false;
  }
  if (result.size() < recordSize_) {
    RaiseIfError(NEXORA_OUTOFRANGE, "result image size");
  }
  const TLocateSearch request = MakeLocateSearch(fields, partialLength, caseInsensitive, search);
  return Operation([&] {
    const TPositionState before = SavePosition();
    try {
      std::optional<std::uint8_t> index;
      if (!locateThroughFilter_ && request.IndexCanAnswer) {
        index = FindMatchingIndex(request.Definition);
      }
      bool found = false;
      if (index && (!rangeActive_ || *index == indexNumber_)) {
        lastLocatePath_ = TLocatePath::Index;
        found = LocateThroughIndex(request, *index, result);
      } else {
        lastLocatePath_ = TLocatePath::Filter;
        found = LocateThroughFilter(request, result);
      }
      if (!found) {
        RestorePosition(before);
      }
      return found;
    } catch (...) {
      RestorePosition(before);
      throw;
    }
  });
}

} // namespace nexora
