/*
 * Builds a locate search from a cursor's request and tests record images against it.
 * MakeLocateSearch checks the fields, the partial length and the image, then builds the temporary
 * index definition, its key layout and the search key. KeyOf and Matches turn any image into a key
 * under that same layout and compare only the first Length bytes, so the search key and the
 * candidate keys are folded alike.
 */
#include "cursor/locate_search.h"

#include <algorithm>

#include "cursor/data_cursor.h"
#include "engine/data_locale.h"
#include "platform/os/unicode_text.h"
#include "storage/record/record_layout.h"
#include "tables/data_session.h"

namespace nexora {

std::vector<std::uint8_t> TLocateSearch::KeyOf(std::span<const std::uint8_t> image) const {
  std::vector<std::uint8_t> key(static_cast<std::size_t>(Layout.KeyLength), 0);
  nexora::BuildKey(Layout, image, key.data());
  if (FoldWide) {
    for (const TKeySegment &segment : Layout.Segments) {
      // Only wide-string segments whose first key byte is nonzero are folded; the string's code
      // units start one byte after KeyOffset.
      if (segment.Type != ftcString || segment.Subtype != fstWideString || key[segment.KeyOffset] == 0) {
        continue;
      }
      // Walks 2-byte little-endian code units; at + 1 < end keeps both bytes inside the segment.
      // E.g. KeyOffset 4, KeySize 6: units at 5, 7 and 9.
      for (std::int32_t at = segment.KeyOffset + 1; at + 1 < segment.KeyOffset + 1 + segment.KeySize; at += 2) {
        auto unit = static_cast<char16_t>(key[at] | key[at + 1] << 8);
        // Only units with a Windows-1252 byte are upper-cased, through the locale's upper-casing
        // of that one byte; the first unit of the result replaces the original, and an empty
        // result keeps it.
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

bool TLocateSearch::Matches(std::span<const std::uint8_t> image) const {
  const std::vector<std::uint8_t> key = KeyOf(image);
  // Comparing Length bytes rather than KeyLength lets a partial search match on leading characters
  // only.
  return nexora::CompareKeys(Layout, key.data(), Key.data(), Length) == 0;
}

TLocateSearch MakeLocateSearch(const TDataCursor &cursor, std::span<const std::int16_t> fields,
                               std::int16_t partialLength, bool caseInsensitive, std::span<const std::uint8_t> search) {
  const auto raise = [&](TErrorCode code, const std::string &field, const std::string &detail) {
    cursor.Directory().Session().Engine().RaiseError(code, TErrorNames{.DatabaseName = cursor.Directory().DisplayName(),
                                                               .TableName = cursor.TableName(),
                                                               .FieldName = field,
                                                               .Detail = detail});
  };
  if (fields.empty() || fields.size() > MaxLocateFields) {
    raise(NEXORA_OUTOFRANGE, std::to_string(fields.size()), "locate field count");
  }
  if (search.size() < cursor.RecordSize()) {
    raise(NEXORA_OUTOFRANGE, {}, "search image size");
  }
  TLocateSearch result;
  result.Fields.assign(fields.begin(), fields.end());
  // The image is cut to the record size, so a longer search image loses its tail.
  result.Image.assign(search.begin(), search.begin() + cursor.RecordSize());
  result.CaseInsensitive = caseInsensitive;
  const std::uint32_t locale = cursor.Table().DataFile().GetLocaleId();
  bool wide = false;
  for (const std::int16_t number : fields) {
    const TFieldDef *def = KeyFieldDef(cursor.Table(), number);
    if (def == nullptr) {
      raise(NEXORA_OUTOFRANGE, std::to_string(number), {});
    }
    if (def->Type() == ftcBlob) {
      raise(NEXORA_SEARCHCOLREQD, def->Name(), "locate");
    }
    wide = wide || (def->Type() == ftcString && def->Subtype() == fstWideString);
  }
  // The last field decides the partial-length rules, since only it is matched partially.
  const TFieldDef &last = *KeyFieldDef(cursor.Table(), fields.back());
  if (partialLength < 0 || (partialLength > 0 && last.Type() != ftcString)) {
    raise(NEXORA_OUTOFRANGE, last.Name(), "partial length");
  }
  result.Partial = partialLength;
  result.Definition = LocateIndexDef(fields, caseInsensitive);
  std::optional<TKeyLayout> layout = TKeyLayout::ForIndex(result.Definition, cursor.Table());
  if (!layout) {
    raise(NEXORA_OUTOFRANGE, {}, "locate fields");
  }
  result.Layout = std::move(*layout);
  result.FoldWide = caseInsensitive && wide;
  const TKeySegment &segment = result.Layout.Segments.back();
  // By default the whole key through the last segment must match: its offset, one leading byte and
  // KeySize bytes.
  result.Length = segment.KeyOffset + 1 + segment.KeySize;
  if (partialLength > 0) {
    const std::int32_t unit = segment.Subtype == fstWideString ? 2 : 1;
    // Partial lengths count characters, 2 bytes each for wide strings, capped at KeySize. E.g.
    // KeyOffset 10, wide, partial 3, KeySize 40: Length = 10 + 1 + 6 = 17.
    result.Length = segment.KeyOffset + 1 + std::min(partialLength * unit, segment.KeySize);
  }
  // Index path ruled out by a partial length under any locale but the ANSI standard one, and by
  // folded wide strings.
  result.IndexCanAnswer = !(partialLength > 0 && locale != AnsiStandardLocaleId) && !result.FoldWide;
  result.Key = result.KeyOf(result.Image);
  return result;
}

TIndexDef LocateIndexDef(std::span<const std::int16_t> fields, bool caseInsensitive) {
  TIndexDef def;
  // Caps at MaxLocateFields; any fields beyond it are left out of the definition.
  const std::size_t count = std::min(fields.size(), MaxLocateFields);
  for (std::size_t i = 0; i < count; ++i) {
    def.SetFieldNumber(i, fields[i]);
  }
  def.SetFieldCount(static_cast<std::uint8_t>(count));
  def.SetCaseInsensitive(caseInsensitive);
  return def;
}

} // namespace nexora
