/*
 * Builds and compares the byte keys held in index pages. TKeyLayout::ForIndex turns a definition
 * into segments, each an indicator byte followed by the field's key form, and appends the record
 * ID for non-unique indexes; ForTextIndex gives the fixed 68-byte text key. BuildKey and
 * BuildTextKey write keys from a record or a word, storing numbers as sign-flipped big-endian so
 * that memcmp orders them numerically. CompareKeys goes segment by segment: narrow strings use
 * locale collation and descending segments have their result reversed. KeysCompareBytewise tells
 * when a plain byte compare gives the same order.
 */
#include "storage/index/index_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "engine/data_locale.h"
#include "storage/record/bcd_value.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

constexpr std::int32_t RecordIDKeySize = 4;
// A BCD value is keyed as one 64-bit integer holding the value times 10 to the power of
// BcdKeyScaleDigits.
constexpr std::int32_t BcdKeySize = 8;
constexpr std::int64_t BcdKeyScaleDigits = 4;

// Describes a system field as a record slot with no indicator byte; the declared size and the
// physical size are equal.
TFieldDef MakeSystemField(std::int16_t number, std::uint8_t type, std::uint8_t subtype, std::size_t offset,
                          std::size_t size, std::string_view name) {
  TFieldDef def;
  def.SetNumber(static_cast<std::uint16_t>(number));
  def.SetName(name);
  def.SetType(type);
  def.SetSubtype(subtype);
  def.SetDeclaredSize(static_cast<std::uint16_t>(size));
  def.SetPhysicalSize(static_cast<std::uint16_t>(size));
  def.SetRecordOffset(static_cast<std::uint16_t>(offset));
  return def;
}

// Built once on first use and shared by every caller.
const TFieldDef &RecordIDField() {
  static const TFieldDef def = MakeSystemField(RecordIDFieldNumber, ftcInteger, fstNone, RecordIDOffset, 4, "RecordID");
  return def;
}

const TFieldDef &RecordHashField() {
  static const TFieldDef def =
      MakeSystemField(RecordHashFieldNumber, ftcBytes, fstRecordHash, RecordHashOffset, RecordHashSize, "RecordHash");
  return def;
}

bool IsSystemField(std::int16_t number) { return number == RecordIDFieldNumber || number == RecordHashFieldNumber; }

// Most significant byte first: 0x1234 as uint16 is stored as 0x12, 0x34.
template <typename T> void StoreBigEndian(std::uint8_t *key, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    key[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
  }
}

// The text of a string slot: up to its first zero byte.
std::string_view SlotText(const std::uint8_t *value, std::int32_t size) {
  const auto *text = reinterpret_cast<const char *>(value);
  // With no zero byte in the slot, the whole slot is taken as the text.
  const auto *end = static_cast<const char *>(std::memchr(text, 0, static_cast<std::size_t>(size)));
  return {text, end != nullptr ? static_cast<std::size_t>(end - text) : static_cast<std::size_t>(size)};
}

void StoreKeyString(const TKeyLayout &layout, const TKeySegment &segment, const std::uint8_t *value,
                    std::uint8_t *key) {
  // Wide strings are kept as their bytes; the zero-terminated texts room for size - 1.
  if (segment.Subtype == fstWideString) {
    std::memcpy(key, value, static_cast<std::size_t>(std::min(segment.ValueSize, segment.KeySize)));
    return;
  }
  std::string_view text = SlotText(value, segment.ValueSize);
  std::string upper;
  if (layout.CaseInsensitive) {
    // Case-insensitive keys store the upper-cased text, so a plain comparison of the stored texts
    // already ignores case.
    upper = UpperLocaleText(layout.LocaleId, text);
    text = upper;
  }
  // Leaves the last key byte as the zero BuildKey filled in, so a KeySize of 21 holds at most 20
  // text bytes; longer text is cut off.
  const std::size_t room = static_cast<std::size_t>(std::max(segment.KeySize - 1, 0));
  std::memcpy(key, text.data(), std::min(text.size(), room));
}

// Signed types get their sign bit flipped, while Boolean and Word are stored unsigned as they are.
// Date and time use the 32-bit form. Types not listed are copied raw, cut to the key size.
void StoreKeyValue(const TKeyLayout &layout, const TKeySegment &segment, const std::uint8_t *value, std::uint8_t *key) {
  switch (segment.Type) {
  case ftcString:
    StoreKeyString(layout, segment, value, key);
    return;
  case ftcDate:
  case ftcInteger:
  case ftcTime:
    StoreKeyInt32(key, LoadLittleEndian<std::int32_t>(value));
    return;
  case ftcSmallInt:
    StoreKeyInt16(key, LoadLittleEndian<std::int16_t>(value));
    return;
  case ftcBoolean:
  case ftcWord:
    StoreKeyUInt16(key, LoadLittleEndian<std::uint16_t>(value));
    return;
  case ftcFloat:
  case ftcDateTime:
    StoreKeyDouble(key, LoadLittleEndian<double>(value));
    return;
  case ftcBCD:
    StoreKeyInt64(key, BcdKeyValue(value));
    return;
  case ftcLargeInt:
    StoreKeyInt64(key, LoadLittleEndian<std::int64_t>(value));
    return;
  default:
    std::memcpy(key, value, static_cast<std::size_t>(std::min(segment.ValueSize, segment.KeySize)));
    return;
  }
}

// Maps any comparison result to -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

int CompareBytes(const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) {
  return length > 0 ? Sign(std::memcmp(a, b, static_cast<std::size_t>(length))) : 0;
}

// Zero-terminated texts within `length` bytes: collation of the locale, bytes for locale 0.
int CompareKeyText(std::uint32_t localeId, bool ignoreCase, const std::uint8_t *a, const std::uint8_t *b,
                   std::int32_t length) {
  if (length <= 0) {
    return 0;
  }
  // Locale 0 compares raw bytes, including the bytes after the terminator, which BuildKey leaves
  // as zeros.
  if (localeId == AnsiStandardLocaleId) {
    return CompareBytes(a, b, length);
  }
  return Sign(CompareLocaleText(localeId, SlotText(a, length), SlotText(b, length), ignoreCase));
}

// Key lengths can be partial, as for prefix searches, and each of the three parts is clipped to
// what that length covers. The first 3 bytes (indicator and field number) are compared bytewise,
// the word by locale with case ignored, and the record ID bytewise. For example, a length of 10
// compares 3 head bytes and 7 word bytes; the record ID tail works out as 10 - 64, which is
// negative, so it compares equal.
int CompareTextIndexKeys(const TKeyLayout &layout, const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) {
  const std::int32_t head = std::min<std::int32_t>(length, TextKeyWordOffset);
  if (const int result = CompareBytes(a, b, head)) {
    return result;
  }
  const std::int32_t word = std::min<std::int32_t>(length - head, TextKeyWordField);
  if (const int result = CompareKeyText(layout.LocaleId, true, a + TextKeyWordOffset, b + TextKeyWordOffset, word)) {
    return result;
  }
  const std::int32_t tail =
      std::min<std::int32_t>(length, layout.KeyLength) - static_cast<std::int32_t>(TextKeyRecordIDOffset);
  return CompareBytes(a + TextKeyRecordIDOffset, b + TextKeyRecordIDOffset, tail);
}

int CompareSegment(const TKeyLayout &layout, const TKeySegment &segment, const std::uint8_t *a, const std::uint8_t *b,
                   std::int32_t available) {
  // The indicator byte decides first, so a null field and a set field differ there before their
  // values are looked at.
  if (const int result = CompareBytes(a, b, std::min(available, 1))) {
    return result;
  }
  const std::int32_t bytes = std::min(available - 1, segment.KeySize);
  if (segment.Type == ftcString && segment.Subtype != fstWideString) {
    return CompareKeyText(layout.LocaleId, layout.CaseInsensitive, a + 1, b + 1, bytes);
  }
  return CompareBytes(a + 1, b + 1, bytes);
}

} // namespace

// System fields resolve to the built-in definitions; user numbers of 1 and up go to the table, and
// anything else gives null.
const TFieldDef *KeyFieldDef(const TIndexFileContext &context, std::int16_t number) {
  if (number == RecordIDFieldNumber) {
    return &RecordIDField();
  }
  if (number == RecordHashFieldNumber) {
    return &RecordHashField();
  }
  return number >= 1 ? context.FieldDef(number) : nullptr;
}

// A BCD field always takes 8 key bytes, whatever its size in the record.
std::int32_t FieldKeySize(const TFieldDef &field) {
  const auto number = static_cast<std::int16_t>(field.Number());
  if (number == RecordIDFieldNumber) {
    return RecordIDKeySize;
  }
  if (number == RecordHashFieldNumber) {
    return static_cast<std::int32_t>(RecordHashSize);
  }
  return field.Type() == ftcBCD ? BcdKeySize : field.PhysicalSize();
}

// Returns nullopt when the field count is out of range or a field is unknown. Each field adds its
// key size plus one indicator byte, so key sizes 4 and 8 give 5 + 9 = 14.
std::optional<std::int32_t> KeyFieldsLength(const TIndexDef &def, const TIndexFileContext &context) {
  if (def.FieldCount() < 1 || def.FieldCount() > MaxKeyFields) {
    return std::nullopt;
  }
  std::int32_t length = 0;
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    const TFieldDef *field = KeyFieldDef(context, def.FieldNumber(i));
    if (field == nullptr) {
      return std::nullopt;
    }
    length += FieldKeySize(*field) + 1;
  }
  return length;
}

// Returns nullopt for unknown fields or blobs. The dereference is safe because KeyFieldsLength has
// already failed on any unknown field. User fields have an indicator byte at their record offset
// with the value right after it; system fields have only the value. A segment is descending if the
// whole index or that field is descending.
std::optional<TKeyLayout> TKeyLayout::ForIndex(const TIndexDef &def, const TIndexFileContext &context) {
  const std::optional<std::int32_t> fieldsLength = KeyFieldsLength(def, context);
  if (!fieldsLength) {
    return std::nullopt;
  }
  TKeyLayout layout;
  layout.LocaleId = context.LocaleId();
  layout.Unique = def.Unique();
  layout.CaseInsensitive = def.CaseInsensitive();
  layout.KeyLength = *fieldsLength + (def.Unique() ? 0 : KeyRecordIDSize);
  std::int32_t keyOffset = 0;
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    const std::int16_t number = def.FieldNumber(i);
    const TFieldDef &field = *KeyFieldDef(context, number);
    if (field.Type() == ftcBlob) {
      return std::nullopt;
    }
    TKeySegment segment;
    segment.FieldNumber = number;
    segment.Type = field.Type();
    segment.Subtype = field.Subtype();
    if (IsSystemField(number)) {
      segment.ValueOffset = field.RecordOffset();
    } else {
      segment.IndicatorOffset = field.RecordOffset();
      segment.ValueOffset = field.RecordOffset() + 1;
    }
    segment.ValueSize = field.PhysicalSize();
    segment.KeyOffset = keyOffset;
    segment.KeySize = FieldKeySize(field);
    segment.Descending = def.Descending() || def.FieldDescending(i);
    // The next segment starts after this one's key bytes and its indicator byte, so key sizes 4
    // and 8 give offsets 0 and 5.
    keyOffset += segment.KeySize + 1;
    layout.Segments.push_back(segment);
  }
  return layout;
}

TKeyLayout TKeyLayout::ForTextIndex(std::uint32_t localeId) {
  TKeyLayout layout;
  layout.KeyLength = TextKeyLength;
  layout.LocaleId = localeId;
  layout.Unique = false;
  layout.CaseInsensitive = true;
  layout.FullText = true;
  return layout;
}

// The key starts as all zeros. A field that lies outside the record, or whose indicator byte is 0,
// keeps a zero indicator and zero value bytes. For non-unique layouts, the record ID fills the
// last 4 bytes.
void BuildKey(const TKeyLayout &layout, std::span<const std::uint8_t> record, std::uint8_t *key) {
  std::memset(key, 0, static_cast<std::size_t>(layout.KeyLength));
  const auto fits = [&](std::int64_t offset, std::int64_t size) {
    return offset >= 0 && offset + size <= static_cast<std::int64_t>(record.size());
  };
  for (const TKeySegment &segment : layout.Segments) {
    if (!fits(segment.ValueOffset, segment.ValueSize)) {
      continue;
    }
    if (segment.IndicatorOffset >= 0 && record[static_cast<std::size_t>(segment.IndicatorOffset)] == 0) {
      continue;
    }
    key[segment.KeyOffset] = FieldIndicatorValue;
    StoreKeyValue(layout, segment, record.data() + segment.ValueOffset, key + segment.KeyOffset + 1);
  }
  if (!layout.Unique && layout.KeyLength >= KeyRecordIDSize && fits(RecordIDOffset, KeyRecordIDSize)) {
    StoreKeyInt32(key + layout.KeyLength - KeyRecordIDSize,
                  LoadLittleEndian<std::int32_t>(record.data() + RecordIDOffset));
  }
}

// The word is upper-cased and cut to 60 bytes, so byte 63 of the 61-byte word field stays a zero
// terminator.
void BuildTextKey(std::uint32_t localeId, std::int16_t fieldNumber, std::string_view word, std::int32_t recordID,
                  std::uint8_t *key) {
  std::memset(key, 0, TextKeyLength);
  key[0] = FieldIndicatorValue;
  StoreBigEndian(key + TextKeyFieldOffset, static_cast<std::uint16_t>(fieldNumber));
  const std::string upper = UpperLocaleText(localeId, word);
  std::memcpy(key + TextKeyWordOffset, upper.data(), std::min<std::size_t>(upper.size(), MaxTextWordLength));
  StoreKeyInt32(key + TextKeyRecordIDOffset, recordID);
}

// Both keys are compared over at most the layout's key length; a shorter length compares only that
// prefix, and a segment cut off by it compares on the bytes it has. Bytes after the last segment,
// such as the record ID of a non-unique key, are compared raw and never reversed.
int CompareKeys(const TKeyLayout &layout, const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) {
  length = std::min(length, layout.KeyLength);
  if (layout.FullText) {
    return CompareTextIndexKeys(layout, a, b, length);
  }
  std::int32_t end = 0;
  for (const TKeySegment &segment : layout.Segments) {
    const std::int32_t available = std::min(length - segment.KeyOffset, segment.KeySize + 1);
    if (available <= 0) {
      return 0;
    }
    const int result = CompareSegment(layout, segment, a + segment.KeyOffset, b + segment.KeyOffset, available);
    if (result != 0) {
      return segment.Descending ? -result : result;
    }
    end = segment.KeyOffset + segment.KeySize + 1;
  }
  return CompareBytes(a + end, b + end, length - end);
}

// Descending segments and locale-collated narrow strings both need CompareKeys; wide strings and
// numbers order correctly under memcmp.
bool KeysCompareBytewise(const TKeyLayout &layout) {
  if (layout.FullText) {
    return false;
  }
  for (const TKeySegment &segment : layout.Segments) {
    if (segment.Descending) {
      return false;
    }
    if (segment.Type == ftcString && segment.Subtype != fstWideString && layout.LocaleId != AnsiStandardLocaleId) {
      return false;
    }
  }
  return true;
}

void StoreKeyInt16(std::uint8_t *key, std::int16_t value) {
  // Flipping the sign bit turns -1, 0 and 1 into 0x7FFF, 0x8000 and 0x8001, so the unsigned byte
  // order matches the signed order.
  StoreBigEndian(key, static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000U));
}

void StoreKeyUInt16(std::uint8_t *key, std::uint16_t value) { StoreBigEndian(key, value); }

void StoreKeyInt32(std::uint8_t *key, std::int32_t value) {
  StoreBigEndian(key, static_cast<std::uint32_t>(value) ^ 0x8000'0000U);
}

void StoreKeyInt64(std::uint8_t *key, std::int64_t value) {
  StoreBigEndian(key, static_cast<std::uint64_t>(value) ^ 0x8000'0000'0000'0000ULL);
}

void StoreKeyDouble(std::uint8_t *key, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Non-negative values get the sign bit set, and negative values have every bit inverted, so
  // larger negatives sort lower. -0.0 passes the >= 0 test and gets the same key as +0.0.
  StoreBigEndian(key, value >= 0 ? bits | 0x8000'0000'0000'0000ULL : ~bits);
}

// Returns the value times 10000, rounded half away from zero on the fifth decimal and saturated at
// the int64 maximum. A bad precision, scale or digit gives 0. For example, precision 6 and scale 3
// with digits 123456 (123.456) keep 6 digits, 123456, and the padding loop makes that 1234560.
// Precision 8 and scale 6 with digits 12345678 keep 123456; the next digit, 7, rounds that up to
// 123457.
std::int64_t BcdKeyValue(const std::uint8_t *bcd) {
  const std::int32_t precision = bcd[BcdPrecisionOffset];
  const std::int32_t scale = bcd[BcdSignScaleOffset] & BcdScaleMask;
  if (precision > BcdMaxDigits || scale > precision) {
    return 0;
  }
  // Digits up to the fourth after the point make the integer; the next one rounds it.
  const std::int32_t kept =
      precision - scale + static_cast<std::int32_t>(std::min<std::int64_t>(scale, BcdKeyScaleDigits));
  constexpr auto Limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  bool saturated = false;
  bool roundUp = false;
  for (std::int32_t i = 0; i < precision; ++i) {
    const std::uint8_t packed = bcd[BcdDigitsOffset + static_cast<std::size_t>(i / 2)];
    const std::uint8_t digit = i % 2 == 0 ? packed >> 4 : packed & 0x0F;
    if (digit > 9) {
      return 0;
    }
    if (i < kept) {
      saturated = saturated || magnitude > (Limit - digit) / 10;
      magnitude = saturated ? Limit : magnitude * 10 + digit;
    } else if (i == kept) {
      roundUp = digit >= 5;
    }
  }
  // Scales below four decimals are padded with zeros up to four, saturating instead of
  // overflowing.
  for (std::int64_t i = scale; i < BcdKeyScaleDigits; ++i) {
    saturated = saturated || magnitude > Limit / 10;
    magnitude = saturated ? Limit : magnitude * 10;
  }
  if (roundUp && magnitude < Limit) {
    ++magnitude;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return (bcd[BcdSignScaleOffset] & BcdNegativeBit) != 0 ? -value : value;
}

} // namespace nexora
