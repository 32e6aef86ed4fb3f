/*
 * Reads a record stream's raw field bytes into a TFieldValue, and converts such values to the
 * encoding of a table field. DecodeStreamValue checks the byte count against the description's
 * Size, then picks the alternative by type code. ConvertStreamValue switches on the target's
 * TValueEncoding and passes the value to one To* helper. Most helpers go through ValueText,
 * ValueDouble and ValueInteger, so texts, numbers and booleans share one parse path. Each refusal
 * is an empty optional. Dates and times travel as day numbers, milliseconds and an encoded double,
 * split by DecodeDateTime and joined by EncodeDateTime.
 */
#include "cursor/stream_value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "platform/os/unicode_text.h"
#include "storage/record/bcd_value.h"
#include "storage/record/field_def.h"
#include "storage/record/field_def_rules.h"
#include "support/byte_order.h"
#include "support/date_time.h"

namespace nexora {

namespace {

// Size of the little-endian uint16 length prefix in front of variable bytes. It is used both when
// decoding and when working out the data room of a VarBytes target.
constexpr std::size_t VarBytesLength = 2;
// Precision handed to BcdFromText; the scale passed with it is capped at 31.
constexpr std::uint8_t BcdTargetPrecision = 32;

// Widens a 1, 2, 4 or 8-byte little-endian integer to int64, sign- or zero-extended as isUnsigned
// says. Any other width gives nothing. Example: byte 0xFF is 255 unsigned and -1 signed. Eight
// bytes are always read signed.
std::optional<std::int64_t> ReadInteger(std::span<const std::uint8_t> bytes, bool isUnsigned) {
  switch (bytes.size()) {
  case 1:
    return isUnsigned ? static_cast<std::int64_t>(bytes[0])
                      : static_cast<std::int64_t>(static_cast<std::int8_t>(bytes[0]));
  case 2:
    return isUnsigned ? static_cast<std::int64_t>(LoadLittleEndian<std::uint16_t>(bytes.data()))
                      : static_cast<std::int64_t>(LoadLittleEndian<std::int16_t>(bytes.data()));
  case 4:
    return isUnsigned ? static_cast<std::int64_t>(LoadLittleEndian<std::uint32_t>(bytes.data()))
                      : static_cast<std::int64_t>(LoadLittleEndian<std::int32_t>(bytes.data()));
  case 8:
    return LoadLittleEndian<std::int64_t>(bytes.data());
  default:
    return std::nullopt;
  }
}

// --- values as text

// The bytes up to the first zero byte as characters; an empty span may have no data pointer.
std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};
  }
  const auto *text = reinterpret_cast<const char *>(bytes.data());
  // strnlen bounds the scan by the span, so bytes with no zero byte are taken whole; "AB" without
  // a terminator gives "AB".
  return std::string(text, ::strnlen(text, bytes.size()));
}

std::string DoubleText(double value) {
  char text[64];
  // to_chars with no format writes the shortest text that reads back as the same double, e.g. 0.1
  // becomes "0.1".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Text of a value that has one; nothing for bytes, BLOB references and a date, time or
// date and time outside the calendar.
std::optional<std::string> ValueText(const TFieldValue &value) {
  if (const auto *text = std::get_if<std::string>(&value)) {
    return *text;
  }
  if (const auto *wide = std::get_if<std::u16string>(&value)) {
    return Utf16ToWindows1252(*wide);
  }
  if (const auto *number = std::get_if<std::int64_t>(&value)) {
    return std::to_string(*number);
  }
  if (const auto *real = std::get_if<double>(&value)) {
    // NaN and infinities have no text, so ToText, ToBcd and the other text users refuse them.
    if (!std::isfinite(*real)) {
      return std::nullopt;
    }
    return DoubleText(*real);
  }
  if (const auto *flag = std::get_if<bool>(&value)) {
    // A boolean becomes the word "True" or "False" here, whereas ToBcd uses "1"/"0" and
    // ValueDouble uses 1.0/0.0.
    return std::string(*flag ? "True" : "False");
  }
  if (const auto *bcd = std::get_if<TBcdValue>(&value)) {
    return BcdToText(*bcd);
  }
  if (const auto *date = std::get_if<TDateValue>(&value)) {
    return DateText(date->DayNumber);
  }
  if (const auto *time = std::get_if<TTimeValue>(&value)) {
    return TimeText(time->Milliseconds);
  }
  if (const auto *stamp = std::get_if<TDateTimeValue>(&value)) {
    std::int32_t day = 0;
    std::int32_t milliseconds = 0;
    // A date and time that does not split into a day and milliseconds has no text.
    if (!DecodeDateTime(stamp->Value, day, milliseconds)) {
      return std::nullopt;
    }
    return DateTimeText(day, milliseconds, ' ');
  }
  return std::nullopt;
}

// --- numbers

// The value as a finite double, when it is a number (or a number text).
std::optional<double> ValueDouble(const TFieldValue &value) {
  if (const auto *number = std::get_if<std::int64_t>(&value)) {
    return static_cast<double>(*number);
  }
  if (const auto *real = std::get_if<double>(&value)) {
    return std::isfinite(*real) ? std::optional<double>(*real) : std::nullopt;
  }
  if (const auto *flag = std::get_if<bool>(&value)) {
    return *flag ? 1.0 : 0.0;
  }
  if (const auto *bcd = std::get_if<TBcdValue>(&value)) {
    // BCD goes through its decimal text, so digits beyond what a double holds are rounded by the
    // parse.
    const std::optional<std::string> text = BcdToText(*bcd);
    return text ? ParseFloatText(*text) : std::nullopt;
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    return text ? ParseFloatText(*text) : std::nullopt;
  }
  return std::nullopt;
}

// Integers, booleans and integer texts are taken exactly; anything else ValueDouble accepts is
// rounded. Example: "2.5" fails ParseIntegerText, ValueDouble gives 2.5 and rounding gives 3. With
// the Int16 bounds, 40000 gives nothing.
std::optional<std::int64_t> ValueInteger(const TFieldValue &value, std::int64_t minimum, std::int64_t maximum) {
  std::optional<std::int64_t> result;
  if (const auto *number = std::get_if<std::int64_t>(&value)) {
    result = *number;
  } else if (const auto *flag = std::get_if<bool>(&value)) {
    result = *flag ? 1 : 0;
  } else if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    if (text) {
      result =
          ParseIntegerText(*text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }
  }
  if (!result && !std::holds_alternative<std::int64_t>(value)) {
    // Floating point, BCD and number texts with a fraction: rounded half away from zero.
    const std::optional<double> real = ValueDouble(value);
    if (!real) {
      return std::nullopt;
    }
    // std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = std::round(*real);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) {
      return std::nullopt;
    }
    result = static_cast<std::int64_t>(rounded);
  }
  // Bounds are checked last, so both the exact and the rounded path obey the target's range.
  if (!result || *result < minimum || *result > maximum) {
    return std::nullopt;
  }
  return result;
}

// Builds decimal text for the value and lets BcdFromText parse it at precision 32 and the field's
// scale, capped at 31. Dates, times and bytes give no text here and are refused.
std::optional<TFieldValue> ToBcd(const TFieldValue &value, std::uint8_t scale) {
  std::optional<std::string> text;
  if (const auto *real = std::get_if<double>(&value)) {
    if (!std::isfinite(*real)) {
      return std::nullopt;
    }
    // Fixed notation with a few digits beyond the scale; BcdFromText rounds them.
    char buffer[512];
    // Scale 2 prints with "%.5f". The cap of 60 decimals keeps even the largest finite double, 309
    // integer digits plus point, 60 decimals and a sign, under 512 characters.
    const int digits = std::min<int>(scale + 3, 60);
    const int written = std::snprintf(buffer, sizeof buffer, "%.*f", digits, *real);
    if (written <= 0 || written >= static_cast<int>(sizeof buffer)) {
      return std::nullopt;
    }
    text = buffer;
  } else if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<TBcdValue>(value) ||
             std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    text = ValueText(value);
  } else if (const auto *flag = std::get_if<bool>(&value)) {
    text = *flag ? "1" : "0";
  }
  if (!text) {
    return std::nullopt;
  }
  // Only spaces are trimmed, at both ends; other whitespace reaches BcdFromText unchanged.
  std::string trimmed = *text;
  while (!trimmed.empty() && trimmed.back() == ' ') {
    trimmed.pop_back();
  }
  while (!trimmed.empty() && trimmed.front() == ' ') {
    trimmed.erase(0, 1);
  }
  const std::optional<TBcdValue> bcd = BcdFromText(trimmed, BcdTargetPrecision, std::min<std::uint8_t>(scale, 31));
  if (!bcd) {
    return std::nullopt;
  }
  return TFieldValue(*bcd);
}

// Texts first try ParseBooleanText, then an integer text where nonzero is true: "0" gives false,
// "2" gives true, and "2.5" gives nothing because texts never take the floating-point path.
std::optional<TFieldValue> ToBoolean(const TFieldValue &value) {
  if (const auto *flag = std::get_if<bool>(&value)) {
    return TFieldValue(*flag);
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    if (!text) {
      return std::nullopt;
    }
    if (const std::optional<bool> parsed = ParseBooleanText(*text)) {
      return TFieldValue(*parsed);
    }
    const std::optional<std::int64_t> number =
        ParseIntegerText(*text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    return number ? std::optional<TFieldValue>(TFieldValue(*number != 0)) : std::nullopt;
  }
  // Other alternatives go through ValueDouble, so integers, floating point and BCD map nonzero to
  // true, while dates, times and bytes give nothing.
  const std::optional<double> real = ValueDouble(value);
  return real ? std::optional<TFieldValue>(TFieldValue(*real != 0.0)) : std::nullopt;
}

// --- dates and times

std::optional<TFieldValue> ToDate(const TFieldValue &value) {
  if (const auto *date = std::get_if<TDateValue>(&value)) {
    return TFieldValue(*date);
  }
  // A date and time keeps only its day; the time of day is dropped.
  if (const auto *stamp = std::get_if<TDateTimeValue>(&value)) {
    std::int32_t day = 0;
    std::int32_t milliseconds = 0;
    if (!DecodeDateTime(stamp->Value, day, milliseconds)) {
      return std::nullopt;
    }
    return TFieldValue(TDateValue{day});
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    if (!text) {
      return std::nullopt;
    }
    if (const std::optional<std::int32_t> day = ParseDateText(*text)) {
      return TFieldValue(TDateValue{*day});
    }
    // A text that is not a plain date is read as a date and time, and its day is kept. When that
    // parse fails, the stamp -1.0 is passed to the date-and-time branch above.
    return ToDate(TFieldValue(TDateTimeValue{ParseDateTimeText(*text).value_or(-1.0)}));
  }
  return std::nullopt;
}

// Mirrors ToDate: a time is kept, a date and time gives its milliseconds into the day, and a text
// is tried as a time and then as a date and time.
std::optional<TFieldValue> ToTime(const TFieldValue &value) {
  if (const auto *time = std::get_if<TTimeValue>(&value)) {
    return TFieldValue(*time);
  }
  if (const auto *stamp = std::get_if<TDateTimeValue>(&value)) {
    std::int32_t day = 0;
    std::int32_t milliseconds = 0;
    if (!DecodeDateTime(stamp->Value, day, milliseconds)) {
      return std::nullopt;
    }
    return TFieldValue(TTimeValue{milliseconds});
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    if (!text) {
      return std::nullopt;
    }
    if (const std::optional<std::int32_t> milliseconds = ParseTimeText(*text)) {
      return TFieldValue(TTimeValue{*milliseconds});
    }
    const std::optional<double> stamp = ParseDateTimeText(*text);
    // Unlike ToDate, a failed date-and-time parse gives nothing directly.
    return stamp ? ToTime(TFieldValue(TDateTimeValue{*stamp})) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<TFieldValue> ToDateTime(const TFieldValue &value) {
  if (const auto *stamp = std::get_if<TDateTimeValue>(&value)) {
    return TFieldValue(*stamp);
  }
  if (const auto *date = std::get_if<TDateValue>(&value)) {
    // Day numbers outside 1..MaxDayNumber are refused; a valid date becomes midnight of that day.
    if (date->DayNumber < 1 || date->DayNumber > MaxDayNumber) {
      return std::nullopt;
    }
    return TFieldValue(TDateTimeValue{EncodeDateTime(date->DayNumber, 0)});
  }
  if (const auto *time = std::get_if<TTimeValue>(&value)) {
    if (time->Milliseconds < 0 || time->Milliseconds >= MillisecondsPerDay) {
      return std::nullopt;
    }
    // A bare time within one day is placed on DayNumber18991230; negative or full-day milliseconds
    // are refused.
    return TFieldValue(TDateTimeValue{EncodeDateTime(DayNumber18991230, time->Milliseconds)});
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::optional<std::string> text = ValueText(value);
    // Texts are only read by ParseDateTimeText, so a date-only or time-only text converts only if
    // that parser takes it.
    const std::optional<double> stamp = text ? ParseDateTimeText(*text) : std::nullopt;
    return stamp ? std::optional<TFieldValue>(TFieldValue(TDateTimeValue{*stamp})) : std::nullopt;
  }
  return std::nullopt;
}

// --- texts and bytes

bool IsNumber(const TFieldValue &value) {
  return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value) ||
         std::holds_alternative<TBcdValue>(value);
}

// Characters is the room without the terminator. Example: Text with ValueSize 6 gives 5, so the
// integer 123456 (6 characters) is refused, while the string "abcdefg" passes whole.
std::optional<TFieldValue> ToText(const TFieldValue &value, std::size_t characters) {
  std::optional<std::string> text;
  if (const auto *bytes = std::get_if<TByteString>(&value)) {
    // Bytes taken as characters, up to the first zero byte (none has no data pointer).
    text = TextUpToZero(*bytes);
  } else {
    text = ValueText(value);
  }
  if (!text) {
    return std::nullopt;
  }
  // A number cut to fit would be another number; a string is cut as the field layer cuts.
  if (text->size() > characters && !std::holds_alternative<std::string>(value) &&
      !std::holds_alternative<std::u16string>(value) && !std::holds_alternative<TByteString>(value)) {
    return std::nullopt;
  }
  return TFieldValue(std::move(*text));
}

// Strings go in as their single-byte characters with no terminator; numbers, dates and booleans
// are refused. Example: room 4 and "abcde" give 5 bytes, which is more than the room, so nothing.
std::optional<TFieldValue> ToBytes(const TFieldValue &value, std::size_t room) {
  TByteString bytes;
  if (const auto *data = std::get_if<TByteString>(&value)) {
    bytes = *data;
  } else if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::u16string>(value)) {
    const std::string text = *ValueText(value);
    bytes.assign(text.begin(), text.end());
  } else {
    return std::nullopt;
  }
  if (bytes.size() > room) {
    return std::nullopt;
  }
  return TFieldValue(std::move(bytes));
}

} // namespace

std::optional<TFieldValue> DecodeStreamValue(const TStreamFieldDescription &description,
                                             std::span<const std::uint8_t> bytes) {
  // The size check comes first, so every case below reads only within bytes.
  if (bytes.size() != description.Size) {
    return std::nullopt;
  }
  switch (description.Type) {
  case ftcString:
    return TFieldValue(TextUpToZero(bytes));
  case ftcDate:
    if (bytes.size() != 4) {
      return std::nullopt;
    }
    return TFieldValue(TDateValue{LoadLittleEndian<std::int32_t>(bytes.data())});
  case ftcTime:
    if (bytes.size() != 4) {
      return std::nullopt;
    }
    return TFieldValue(TTimeValue{LoadLittleEndian<std::int32_t>(bytes.data())});
  case ftcDateTime:
    if (bytes.size() != 8) {
      return std::nullopt;
    }
    return TFieldValue(TDateTimeValue{LoadLittleEndian<double>(bytes.data())});
  case ftcBoolean: {
    // A boolean of any width ReadInteger accepts counts as true when nonzero; a 3-byte boolean
    // gives nothing.
    const std::optional<std::int64_t> flag = ReadInteger(bytes, true);
    return flag ? std::optional<TFieldValue>(TFieldValue(*flag != 0)) : std::nullopt;
  }
  case ftcSmallInt:
  case ftcInteger:
  case ftcLargeInt:
  case ftcWord: {
    // Only ftcWord is read unsigned: bytes FF FF give 65535 as ftcWord and -1 as ftcSmallInt.
    const std::optional<std::int64_t> number = ReadInteger(bytes, description.Type == ftcWord);
    return number ? std::optional<TFieldValue>(TFieldValue(*number)) : std::nullopt;
  }
  case ftcFloat:
    if (bytes.size() == 8) {
      return TFieldValue(LoadLittleEndian<double>(bytes.data()));
    }
    if (bytes.size() == 4) {
      // A 4-byte float is widened to double; other widths are refused.
      return TFieldValue(static_cast<double>(LoadLittleEndian<float>(bytes.data())));
    }
    return std::nullopt;
  case ftcBCD: {
    if (bytes.size() != BcdSize) {
      return std::nullopt;
    }
    TBcdValue bcd;
    std::memcpy(bcd.Bytes.data(), bytes.data(), BcdSize);
    // BcdToText serves as a validity check, so BCD bytes that form no decimal text are refused.
    if (!BcdToText(bcd)) {
      return std::nullopt;
    }
    return TFieldValue(bcd);
  }
  case ftcBytes:
    return TFieldValue(TByteString(bytes.begin(), bytes.end()));
  case ftcVarBytes: {
    if (bytes.size() < VarBytesLength) {
      return std::nullopt;
    }
    const std::size_t length = LoadLittleEndian<std::uint16_t>(bytes.data());
    // The stored length may not exceed the bytes after the prefix. With 10 bytes, a length of 9
    // (more than 8) is refused, while 8 takes bytes 2 through 9.
    if (length > bytes.size() - VarBytesLength) {
      return std::nullopt;
    }
    return TFieldValue(TByteString(bytes.begin() + VarBytesLength, bytes.begin() + VarBytesLength + length));
  }
  default:
    return std::nullopt;
  }
}

std::optional<TFieldValue> ConvertStreamValue(const TFieldValue &value, const TFieldShape &target) {
  // Nulls, and targets without a field definition, convert to nothing.
  if (IsNull(value) || target.Def == nullptr) {
    return std::nullopt;
  }
  const std::size_t size = target.ValueSize;
  switch (target.Encoding) {
  case TValueEncoding::Text:
    // ValueSize includes a terminating zero, so a size of 0 leaves no room at all and 1 leaves
    // room for the empty text only.
    return size == 0 ? std::nullopt : ToText(value, size - 1);
  case TValueEncoding::WideText: {
    // Wide text takes two bytes per character plus a terminator: ValueSize 42 gives (41)/2 = 20
    // characters, built as single-byte text and then widened.
    const std::optional<TFieldValue> text = ToText(value, size == 0 ? 0 : (size - 1) / 2);
    if (!text) {
      return std::nullopt;
    }
    return TFieldValue(Windows1252ToUtf16(std::get<std::string>(*text)));
  }
  case TValueEncoding::Int16: {
    const auto number =
        ValueInteger(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    return number ? std::optional<TFieldValue>(TFieldValue(*number)) : std::nullopt;
  }
  case TValueEncoding::UInt16: {
    // UInt16 accepts 0..65535; -1 or 65536 gives nothing.
    const auto number = ValueInteger(value, 0, std::numeric_limits<std::uint16_t>::max());
    return number ? std::optional<TFieldValue>(TFieldValue(*number)) : std::nullopt;
  }
  case TValueEncoding::Int32: {
    const auto number =
        ValueInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return number ? std::optional<TFieldValue>(TFieldValue(*number)) : std::nullopt;
  }
  case TValueEncoding::Int64: {
    const auto number =
        ValueInteger(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    return number ? std::optional<TFieldValue>(TFieldValue(*number)) : std::nullopt;
  }
  case TValueEncoding::Boolean:
    return ToBoolean(value);
  case TValueEncoding::Double: {
    // Only numbers, texts and booleans can become a double; dates, times and bytes are refused up
    // front.
    if (!IsNumber(value) && !std::holds_alternative<std::string>(value) &&
        !std::holds_alternative<std::u16string>(value) && !std::holds_alternative<bool>(value)) {
      return std::nullopt;
    }
    const std::optional<double> real = ValueDouble(value);
    return real ? std::optional<TFieldValue>(TFieldValue(*real)) : std::nullopt;
  }
  case TValueEncoding::Bcd:
    // The BCD scale comes from the field's physical decimals.
    return ToBcd(value, target.Def->PhysicalDecimals());
  case TValueEncoding::Date:
    return ToDate(value);
  case TValueEncoding::Time:
    return ToTime(value);
  case TValueEncoding::DateTime:
    return ToDateTime(value);
  case TValueEncoding::Bytes:
    return ToBytes(value, size);
  case TValueEncoding::VarBytes:
    // The 2-byte length prefix comes out of the room: ValueSize 10 leaves 8 data bytes, and sizes
    // below 2 leave none.
    return ToBytes(value, size >= VarBytesLength ? size - VarBytesLength : 0);
  case TValueEncoding::BlobReference:
    // BLOB references are never produced by conversion.
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace nexora
