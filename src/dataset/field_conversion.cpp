/*
 * Converts Variant values for fields: VariantToNative turns a value being written into the
 * alternative the field's data type stores, and the VariantTo functions give the typed reads
 * behind TField's As accessors. Null stays null on write and reads as 0, false, an empty string or
 * a default TDateTime. Values that do not fit raise EDatabaseError, either a mismatch naming the
 * field and the wanted form or an invalid-value message quoting the text.
 */
#include "dataset/field_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "dataset/dataset_error.h"
#include "support/date_time.h"
#include "support/short_text.h"
#include "platform/os/unicode_text.h"

namespace nexora {
namespace {

// Shortest text that reads back as the same double; 32 characters hold any.
std::string FloatText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A day number outside the calendar shows as its number.
std::string DayText(std::int32_t dayNumber) { return DateText(dayNumber).value_or(std::to_string(dayNumber)); }

// The milliseconds lie within the day: DateTimeText splits the value so.
std::string TimeOfDayText(std::int32_t milliseconds) { return TimeText(milliseconds).value_or(std::string()); }

// The value is in milliseconds: 2.5 × MillisecondsPerDay gives day 2 and half a day of
// milliseconds. Negative, non-finite or past-MaxDayNumber values show as the raw number.
std::string DateTimeText(TDateTime value, TFieldDataType type) {
  const double days = std::floor(value.Value / MillisecondsPerDay);
  if (!std::isfinite(days) || days < 0 || days > MaxDayNumber) {
    return FloatText(value.Value);
  }
  const auto dayNumber = static_cast<std::int32_t>(days);
  const auto milliseconds = static_cast<std::int32_t>(value.Value - days * MillisecondsPerDay);
  switch (type) {
  case ftDate:
    return DayText(dayNumber);
  case ftTime:
    return TimeOfDayText(milliseconds);
  default:
    return DayText(dayNumber) + " " + TimeOfDayText(milliseconds);
  }
}

// Fills the field name, then the form: field Qty and Integer give "Field 'Qty' cannot be read or
// written as Integer".
[[noreturn]] void Mismatch(std::string_view fieldName, std::string_view form) {
  DatabaseError(FormatDataSetMessage(FormatDataSetMessage(SFieldTypeMismatch, fieldName), form));
}

// Accepts surrounding blanks and one leading '+', which from_chars alone rejects, and needs all
// the rest parsed: " +42 " gives 42, while "42x" and blank text fail.
template <typename T> bool ParseWhole(std::string_view text, T &out) {
  const std::string trimmed = TrimText(text);
  const char *first = trimmed.data();
  const char *last = first + trimmed.size();
  if (first != last && *first == '+') {
    ++first;
  }
  const auto result = std::from_chars(first, last, out);
  return first != last && result.ec == std::errc() && result.ptr == last;
}

} // namespace

// Only the date-time case uses the type; bytes become their raw characters.
std::string VariantToString(const Variant &value, TFieldDataType type) {
  struct TVisitor {
    TFieldDataType Type;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return FloatText(v); }
    std::string operator()(const std::string &v) const { return v; }
    std::string operator()(const std::u16string &v) const { return Utf16ToUtf8(v); }
    std::string operator()(const TBytes &v) const { return std::string(v.begin(), v.end()); }
    std::string operator()(TDateTime v) const { return DateTimeText(v, Type); }
    std::string operator()(const TDecimal &v) const { return v.Text; }
  };
  return std::visit(TVisitor{type}, value);
}

std::int64_t VariantToInteger(const Variant &value, std::string_view fieldName) {
  if (VarIsNull(value)) {
    return 0;
  }
  if (const auto *v = std::get_if<std::int64_t>(&value)) {
    return *v;
  }
  if (const auto *v = std::get_if<bool>(&value)) {
    return *v ? 1 : 0;
  }
  if (const auto *v = std::get_if<double>(&value)) {
    // 9.2e18 stays below the int64 limit, so llround cannot overflow; halves round away from zero,
    // 2.5 to 3 and -2.5 to -3.
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18) {
      Mismatch(fieldName, "Integer");
    }
    return std::llround(*v);
  }
  // Text is parsed whole, so "12.5" fails as an integer; wide strings, bytes and date-times are
  // mismatches.
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<TDecimal>(value)) {
    const std::string text = VariantToString(value, ftString);
    std::int64_t out = 0;
    if (!ParseWhole(text, out)) {
      DatabaseError(FormatDataSetMessage(SInvalidIntegerValue, text));
    }
    return out;
  }
  Mismatch(fieldName, "Integer");
}

double VariantToFloat(const Variant &value, std::string_view fieldName) {
  if (VarIsNull(value)) {
    return 0;
  }
  if (const auto *v = std::get_if<double>(&value)) {
    return *v;
  }
  if (const auto *v = std::get_if<std::int64_t>(&value)) {
    return static_cast<double>(*v);
  }
  // A date-time reads as its raw Value.
  if (const auto *v = std::get_if<TDateTime>(&value)) {
    return v->Value;
  }
  if (const auto *v = std::get_if<bool>(&value)) {
    return *v ? 1 : 0;
  }
  if (std::holds_alternative<std::string>(value) || std::holds_alternative<TDecimal>(value)) {
    const std::string text = VariantToString(value, ftString);
    double out = 0;
    if (!ParseWhole(text, out)) {
      DatabaseError(FormatDataSetMessage(SInvalidFloatValue, text));
    }
    return out;
  }
  Mismatch(fieldName, "Float");
}

bool VariantToBoolean(const Variant &value, std::string_view fieldName) {
  if (VarIsNull(value)) {
    return false;
  }
  if (const auto *v = std::get_if<bool>(&value)) {
    return *v;
  }
  if (const auto *v = std::get_if<std::int64_t>(&value)) {
    return *v != 0;
  }
  // Only the words True and False, compared by SameText after trimming, are accepted; a double is
  // a mismatch.
  if (const auto *v = std::get_if<std::string>(&value)) {
    if (SameText(TrimText(*v), "True")) {
      return true;
    }
    if (SameText(TrimText(*v), "False")) {
      return false;
    }
    DatabaseError(FormatDataSetMessage(SInvalidBoolValue, *v));
  }
  Mismatch(fieldName, "Boolean");
}

TDateTime VariantToDateTime(const Variant &value, std::string_view fieldName) {
  if (VarIsNull(value)) {
    return {};
  }
  if (const auto *v = std::get_if<TDateTime>(&value)) {
    return *v;
  }
  // A double is taken as a date-time Value as it stands; text is not parsed.
  if (const auto *v = std::get_if<double>(&value)) {
    return TDateTime{*v};
  }
  Mismatch(fieldName, "DateTime");
}

Variant VariantToNative(const Variant &value, TFieldDataType type, std::string_view fieldName) {
  if (VarIsNull(value)) {
    return value;
  }
  switch (type) {
  case ftString:
  case ftFixedChar:
  case ftGuid:
  case ftMemo:
    return VariantToString(value, type);
  case ftWideString:
    // UTF-8 text that Utf8ToUtf16 cannot convert is a mismatch.
    if (const auto *v = std::get_if<std::u16string>(&value)) {
      return *v;
    }
    if (std::optional<std::u16string> units = Utf8ToUtf16(VariantToString(value, type))) {
      return *std::move(units);
    }
    // Mismatch does not return, so no case falls into the next.
    Mismatch(fieldName, "WideString");
  case ftSmallint:
  case ftInteger:
  case ftWord:
  case ftAutoInc:
  case ftLargeint:
    return VariantToInteger(value, fieldName);
  case ftBoolean:
    return VariantToBoolean(value, fieldName);
  case ftFloat:
  case ftCurrency:
    return VariantToFloat(value, fieldName);
  case ftBCD:
    // A double becomes its shortest text; any other value keeps its VariantToString text.
    if (const auto *v = std::get_if<double>(&value)) {
      return TDecimal{FloatText(*v)};
    }
    return TDecimal{VariantToString(value, type)};
  case ftDate:
  case ftTime:
  case ftDateTime:
    return VariantToDateTime(value, fieldName);
  case ftBytes:
  case ftVarBytes:
  case ftBlob:
  case ftGraphic:
    if (const auto *v = std::get_if<TBytes>(&value)) {
      return *v;
    }
    // A string's bytes are copied as they are.
    if (const auto *v = std::get_if<std::string>(&value)) {
      return TBytes(v->begin(), v->end());
    }
    Mismatch(fieldName, "Bytes");
  default:
    Mismatch(fieldName, "a value");
  }
}

} // namespace nexora
