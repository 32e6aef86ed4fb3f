/*
 * Reads and writes field values in a record image, either as raw value bytes (GetField, SetField)
 * or as TFieldValue variants (ReadFieldValue, WriteFieldValue). Each entry that takes a definition
 * resolves its TFieldShape and calls the shape overload, and each slot access passes ShapeSlot,
 * which raises std::out_of_range for a damaged or out-of-image slot. Typed writes are encoded into
 * a zero-filled buffer and then go through SetField, so raw and typed writes share its trimming,
 * case and null rules.
 */
#include "storage/record/field_values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/data_locale.h"
#include "platform/os/unicode_text.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_decoding.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "support/short_text.h"

namespace nexora {

namespace {

// Values of the definition's CharCase: 1 lower-cases, 2 upper-cases, and any other value leaves
// text unchanged.
constexpr std::uint8_t CharCaseLower = 1;
constexpr std::uint8_t CharCaseUpper = 2;
constexpr std::uint8_t Blank = ' ';

// Windows-1252 lower-casing, the inverse of UpperChar1252.
char LowerChar1252(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // ASCII capitals and bytes 0xC0 to 0xDE other than 0xD7 move up by 0x20, e.g. 'A' (0x41) becomes
  // 'a' (0x61); any byte not listed below is returned as it is.
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
    return static_cast<char>(byte + 0x20);
  }
  switch (byte) {
  case 0x8A:
  case 0x8C:
  case 0x8E:
    return static_cast<char>(byte + 0x10);
  case 0x9F:
    return static_cast<char>(0xFF);
  default:
    return c;
  }
}

std::string ApplyCharCase(std::uint8_t charCase, std::uint32_t localeId, std::string text) {
  if (charCase == CharCaseUpper) {
    return UpperLocaleText(localeId, text);
  }
  if (charCase == CharCaseLower) {
    std::transform(text.begin(), text.end(), text.begin(), LowerChar1252);
  }
  return text;
}

// Wide strings change case on the characters that have a Windows-1252 byte.
char16_t ApplyWideCharCase(std::uint8_t charCase, char16_t unit) {
  // A unit with no Windows-1252 byte, or a case setting other than 1 or 2, is returned unchanged;
  // otherwise the byte's case is changed and the byte converted back to one UTF-16 unit.
  const auto byte = Windows1252Byte(unit);
  if (!byte || (charCase != CharCaseUpper && charCase != CharCaseLower)) {
    return unit;
  }
  const char changed = charCase == CharCaseUpper ? UpperChar1252(*byte) : LowerChar1252(*byte);
  return Windows1252ToUtf16(std::string_view(&changed, 1)).front();
}

void StoreString(const TFieldShape &shape, std::span<std::uint8_t> valueBytes, const std::uint8_t *value,
                 std::uint32_t localeId) {
  // One value byte is kept for the terminator: with 6 value bytes, at most 5 characters are read,
  // fewer if a zero byte comes first. The final copy is capped the same way, whatever length the
  // case change leaves.
  const std::size_t capacity = valueBytes.size() - 1;
  std::string text(reinterpret_cast<const char *>(value), ::strnlen(reinterpret_cast<const char *>(value), capacity));
  if (shape.Kind != TFieldKind::FixedChar) {
    // Trailing blanks are dropped except on fixed-character fields, so "ab  " is stored as "ab".
    text.erase(text.find_last_not_of(static_cast<char>(Blank)) + 1);
  }
  text = ApplyCharCase(shape.Def->CharCase(), localeId, std::move(text));
  std::memcpy(valueBytes.data(), text.data(), std::min(text.size(), capacity));
}

void StoreWideString(const TFieldShape &shape, std::span<std::uint8_t> valueBytes, const std::uint8_t *value) {
  // Units take two bytes and one byte is kept for the terminator, so 21 value bytes hold at most
  // 10 units, read little-endian up to the first zero unit.
  const std::size_t capacity = (valueBytes.size() - 1) / 2;
  std::u16string text;
  for (std::size_t i = 0; i < capacity; ++i) {
    const auto unit = LoadLittleEndian<char16_t>(value + 2 * i);
    if (unit == 0) {
      break;
    }
    text += unit;
  }
  // Trailing blanks are dropped on every wide string; the bytes after the last written unit keep
  // the zeros SetField wrote.
  text.erase(text.find_last_not_of(static_cast<char16_t>(Blank)) + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    StoreLittleEndian<char16_t>(valueBytes.data() + 2 * i, ApplyWideCharCase(shape.Def->CharCase(), text[i]));
  }
}

bool StoreValueBytes(const TFieldShape &shape, std::span<std::uint8_t> valueBytes, const std::uint8_t *value,
                     std::uint32_t localeId) {
  // Answers whether the slot now holds a value. Texts whose first byte or unit is zero after
  // trimming count as null, so an empty string does, and so does a BLOB reference to block 0.
  // Booleans are stored as 0 or 1 and, like the remaining kinds, are never null.
  switch (shape.Encoding) {
  case TValueEncoding::WideText:
    if (valueBytes.empty()) {
      return false;
    }
    StoreWideString(shape, valueBytes, value);
    return valueBytes.size() >= 2 && (valueBytes[0] != 0 || valueBytes[1] != 0);
  case TValueEncoding::Text:
    if (valueBytes.empty()) {
      return false;
    }
    StoreString(shape, valueBytes, value, localeId);
    return valueBytes[0] != 0;
  case TValueEncoding::BlobReference: {
    std::memcpy(valueBytes.data(), value, BlobFirstBlockSize);
    return LoadLittleEndian<std::int32_t>(value) != 0;
  }
  case TValueEncoding::Boolean:
    StoreLittleEndian<std::uint16_t>(valueBytes.data(), LoadLittleEndian<std::uint16_t>(value) != 0 ? 1 : 0);
    return true;
  default:
    std::memcpy(valueBytes.data(), value, valueBytes.size());
    return true;
  }
}

[[noreturn]] void RaiseUnsuited(const TFieldShape &shape) {
  throw std::invalid_argument("value does not suit field " + shape.Def->Name());
}

// Raises std::invalid_argument when the variant holds another alternative than the encoding needs,
// e.g. a std::string for a date field.
template <typename T> const T &Expect(const TFieldShape &shape, const TFieldValue &value) {
  const T *typed = std::get_if<T>(&value);
  if (typed == nullptr) {
    RaiseUnsuited(shape);
  }
  return *typed;
}

template <typename T> void StoreInteger(const TFieldShape &shape, std::uint8_t *bytes, const TFieldValue &value) {
  const std::int64_t number = Expect<std::int64_t>(shape, value);
  // The number must fit T: 70000 for an Int16 field, or -1 for a UInt16 field, raises instead of
  // wrapping.
  if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
    RaiseUnsuited(shape);
  }
  StoreLittleEndian<T>(bytes, static_cast<T>(number));
}

// Bytes are refused, never cut, when the field has no room for all of them.
void ExpectRoom(const TByteString &data, std::size_t room) {
  if (data.size() > room) {
    throw std::invalid_argument("more bytes than the field holds");
  }
}

// The value bytes SetField takes for a typed value; `bytes` holds FieldValueSize bytes
// plus a terminator for texts.
void EncodeValue(const TFieldShape &shape, const TFieldValue &value, std::vector<std::uint8_t> &bytes) {
  std::uint8_t *at = bytes.data();
  const std::size_t size = shape.ValueSize;
  switch (shape.Encoding) {
  case TValueEncoding::WideText: {
    const auto &text = Expect<std::u16string>(shape, value);
    // Units are written only while both of their bytes fit the buffer; StoreWideString later keeps
    // only what the slot holds.
    for (std::size_t i = 0; i < text.size() && 2 * i + 1 < bytes.size(); ++i) {
      StoreLittleEndian<char16_t>(at + 2 * i, text[i]);
    }
    return;
  }
  case TValueEncoding::Text: {
    const auto &text = Expect<std::string>(shape, value);
    // The buffer's last byte stays zero as terminator; StoreString caps the text to the slot
    // again.
    std::memcpy(at, text.data(), std::min(text.size(), bytes.size() - 1));
    return;
  }
  case TValueEncoding::Date:
    StoreLittleEndian<std::int32_t>(at, Expect<TDateValue>(shape, value).DayNumber);
    return;
  case TValueEncoding::Time:
    StoreLittleEndian<std::int32_t>(at, Expect<TTimeValue>(shape, value).Milliseconds);
    return;
  case TValueEncoding::DateTime:
    StoreLittleEndian<double>(at, Expect<TDateTimeValue>(shape, value).Value);
    return;
  case TValueEncoding::BlobReference:
    StoreLittleEndian<std::int32_t>(at, Expect<TBlobSlotValue>(shape, value).FirstBlock);
    return;
  case TValueEncoding::Boolean:
    StoreLittleEndian<std::uint16_t>(at, Expect<bool>(shape, value) ? 1 : 0);
    return;
  case TValueEncoding::Int16:
    StoreInteger<std::int16_t>(shape, at, value);
    return;
  case TValueEncoding::UInt16:
    StoreInteger<std::uint16_t>(shape, at, value);
    return;
  case TValueEncoding::Int32:
    StoreInteger<std::int32_t>(shape, at, value);
    return;
  case TValueEncoding::Int64:
    StoreInteger<std::int64_t>(shape, at, value);
    return;
  case TValueEncoding::Double:
    StoreLittleEndian<double>(at, Expect<double>(shape, value));
    return;
  case TValueEncoding::Bcd:
    std::memcpy(at, Expect<TBcdValue>(shape, value).Bytes.data(), std::min(BcdSize, size));
    return;
  case TValueEncoding::VarBytes: {
    const auto &data = Expect<TByteString>(shape, value);
    // The length comes first, so the data may use only the rest of the value bytes: with 10 value
    // bytes and a 2-byte length, at most 8.
    const std::size_t room = size > VarBytesLengthSize ? size - VarBytesLengthSize : 0;
    ExpectRoom(data, room);
    if (size >= VarBytesLengthSize) {
      StoreLittleEndian<std::uint16_t>(at, static_cast<std::uint16_t>(data.size()));
      std::copy_n(data.begin(), data.size(), at + VarBytesLengthSize);
    }
    return;
  }
  default: {
    const auto &data = Expect<TByteString>(shape, value);
    // The data starts at the first value byte; a shorter value leaves the buffer's zeros behind
    // it.
    ExpectRoom(data, size);
    std::copy_n(data.begin(), data.size(), at);
    return;
  }
  }
}

// Builds the TFieldValue of a decoded value; texts become strings.
struct TFieldValueSink {
  // Texts arriving as views are copied into an owned std::string; any other decoded value converts
  // to its own alternative.
  TFieldValue operator()(std::string_view text) const { return std::string(text); }
  template <typename T> TFieldValue operator()(T &&value) const { return TFieldValue(std::forward<T>(value)); }
};

} // namespace

std::span<const std::uint8_t> FieldSlot(const TFieldDef &def, std::span<const std::uint8_t> image) {
  return ShapeSlot(ResolveFieldShape(def), image);
}

std::span<std::uint8_t> FieldSlot(const TFieldDef &def, std::span<std::uint8_t> image) {
  return ShapeSlot(ResolveFieldShape(def), image);
}

std::size_t FieldValueSize(const TFieldDef &def) { return ResolveFieldShape(def).ValueSize; }

bool GetField(const TFieldDef &def, std::span<const std::uint8_t> image, std::uint8_t *value) {
  return GetField(ResolveFieldShape(def), image, value);
}

bool GetField(const TFieldShape &shape, std::span<const std::uint8_t> image, std::uint8_t *value) {
  // A field with no place reads as null with zeroed value bytes, and the image is not touched.
  if (!shape.Placed) {
    std::memset(value, 0, shape.ValueSize);
    return false;
  }
  const auto slot = ShapeSlot(shape, image);
  // System slots have no indicator: the whole slot is the value and is never null.
  if (shape.System) {
    std::memcpy(value, slot.data(), slot.size());
    return true;
  }
  std::memcpy(value, slot.data() + 1, shape.ValueSize);
  return slot[0] != FieldIndicatorNull;
}

void SetField(const TFieldDef &def, std::span<std::uint8_t> image, const std::uint8_t *value, std::uint32_t localeId) {
  SetField(ResolveFieldShape(def), image, value, localeId);
}

void SetField(const TFieldShape &shape, std::span<std::uint8_t> image, const std::uint8_t *value,
              std::uint32_t localeId) {
  // Unplaced and system fields are left as they are, without an error.
  if (!shape.Placed || shape.System) {
    return;
  }
  const auto slot = ShapeSlot(shape, image);
  const auto valueBytes = slot.subspan(1);
  if (value == nullptr) {
    std::fill_n(valueBytes.begin(), std::min(shape.ValueSize, valueBytes.size()), 0);
    slot[0] = FieldIndicatorNull;
    return;
  }
  if (shape.Encoding == TValueEncoding::Text || shape.Encoding == TValueEncoding::WideText) {
    // Texts are zero-filled first because StoreString and StoreWideString copy only the characters
    // they keep, and the zeros after those characters are the terminator.
    std::fill(valueBytes.begin(), valueBytes.end(), 0);
  }
  slot[0] = StoreValueBytes(shape, valueBytes, value, localeId) ? FieldIndicatorValue : FieldIndicatorNull;
}

TFieldValue ReadFieldValue(const TFieldDef &def, std::span<const std::uint8_t> image) {
  return ReadFieldValue(ResolveFieldShape(def), image);
}

TFieldValue ReadFieldValue(const TFieldShape &shape, std::span<const std::uint8_t> image) {
  return DecodeFieldValue(shape, image, TFieldValueSink{});
}

void WriteFieldValue(const TFieldDef &def, std::span<std::uint8_t> image, const TFieldValue &value,
                     std::uint32_t localeId) {
  const TFieldShape shape = ResolveFieldShape(def);
  if (IsNull(value)) {
    SetField(shape, image, nullptr, localeId);
    return;
  }
  // A damaged field raises std::out_of_range before its ValueSize sizes the buffer. An unplaced
  // field still has its value type checked here, and SetField then ignores it.
  if (!shape.Sound) {
    RaiseUnreachableSlot(shape);
  }
  // Room for a wide string's terminating unit beyond the value bytes.
  std::vector<std::uint8_t> bytes(shape.ValueSize + 2, 0);
  EncodeValue(shape, value, bytes);
  SetField(shape, image, bytes.data(), localeId);
}

} // namespace nexora
