/*
 * Turns a default, minimum or maximum text into the typed TFieldValue its field stores, choosing
 * the parser by the field's catalogue encoding, and makes random version 4 GUID texts. Both are
 * free functions with no shared state.
 */
#include "storage/record/field_literals.h"

#include <cstdint>
#include <limits>
#include <random>

#include "platform/os/unicode_text.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_def_rules.h"

namespace nexora {

namespace {

// Bounds the parse by the width of T: for std::uint16_t the text "65535" yields 65535, while "-1"
// or "65536" yields nothing.
template <typename T> std::optional<std::int64_t> IntegerText(std::string_view text) {
  return ParseIntegerText(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// An empty parse stays empty; otherwise the parsed value is cast to T and wrapped in Wrap, e.g. a
// day number becomes TDateValue{day}.
template <typename T, typename Wrap, typename Parsed> std::optional<TFieldValue> Wrapped(const Parsed &parsed) {
  if (!parsed) {
    return std::nullopt;
  }
  return TFieldValue{Wrap{static_cast<T>(*parsed)}};
}

} // namespace

std::optional<TFieldValue> ParseFieldLiteral(const TFieldDef &def, std::string_view text, std::uint8_t bcdPrecision) {
  switch (FieldKindOf(def).Encoding) {
  case TValueEncoding::WideText:
    // The whole text is converted from Windows-1252 to UTF-16; its length is not checked against
    // the field here.
    return TFieldValue{Windows1252ToUtf16(text)};
  case TValueEncoding::Text:
    return TFieldValue{std::string(text)};
  case TValueEncoding::Date:
    return Wrapped<std::int32_t, TDateValue>(ParseDateText(text));
  case TValueEncoding::Time:
    return Wrapped<std::int32_t, TTimeValue>(ParseTimeText(text));
  case TValueEncoding::DateTime:
    return Wrapped<double, TDateTimeValue>(ParseDateTimeText(text));
  case TValueEncoding::Boolean:
    return Wrapped<bool, bool>(ParseBooleanText(text));
  case TValueEncoding::Int16:
    return Wrapped<std::int64_t, std::int64_t>(IntegerText<std::int16_t>(text));
  case TValueEncoding::UInt16:
    return Wrapped<std::int64_t, std::int64_t>(IntegerText<std::uint16_t>(text));
  case TValueEncoding::Int32:
    return Wrapped<std::int64_t, std::int64_t>(IntegerText<std::int32_t>(text));
  case TValueEncoding::Int64:
    return Wrapped<std::int64_t, std::int64_t>(IntegerText<std::int64_t>(text));
  case TValueEncoding::Double:
    return Wrapped<double, double>(ParseFloatText(text));
  case TValueEncoding::Bcd: {
    // The caller's precision and the field's own decimals shape the BCD value.
    auto bcd = BcdFromText(text, bcdPrecision, def.Decimals());
    return bcd ? std::optional<TFieldValue>(*bcd) : std::nullopt;
  }
  case TValueEncoding::BlobReference:
    // A BLOB slot holds only a block reference, so no text stands for its value.
    return std::nullopt;
  default:
    return TFieldValue{TByteString(text.begin(), text.end())};
  }
}

std::string NewGuidText() {
  std::random_device device;
  std::uint8_t bytes[16];
  // Four 32-bit words from the random device fill the 16 bytes, each word's lowest byte first.
  for (std::size_t i = 0; i < sizeof bytes; i += 4) {
    const std::uint32_t word = device();
    for (std::size_t j = 0; j < 4; ++j) {
      bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 1
  constexpr char Hex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits: 32 digits,
    // 4 hyphens and 2 braces, 38 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    text += Hex[bytes[i] >> 4];
    text += Hex[bytes[i] & 0x0F];
  }
  return text + "}";
}

} // namespace nexora
