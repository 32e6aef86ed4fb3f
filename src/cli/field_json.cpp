/*
 * Converts field values between record images and JSON for the command-line tool. AppendFieldJson
 * reads a BLOB field through the cursor's blob handles and any other field through the record
 * view's typed value, choosing the JSON form with std::visit over the value variant. JsonToValue
 * turns JSON into a TJsonFieldValue, deciding first by the kind's Blob flag and then by its value
 * encoding. JsonToField applies that result, writing bytes through the blob handles and typed
 * values through the record editor. A value that does not fit comes back as error text rather than
 * an exception.
 */
#include "cli/field_json.h"

#include <cstdio>
#include <map>

#include "cli/json_output.h"
#include "cli/text_codec.h"
#include "cursor/blob_handles.h"
#include "storage/record/bcd_value.h"
#include "storage/record/field_catalogue.h"
#include "support/date_time.h"

namespace nexora::cli {

namespace {

// BCD values are kept with 32 digits, as table creation gives them.
constexpr std::uint8_t BcdPrecision = 32;

// What a date or time outside the calendar is written as: all digits zero.
constexpr std::string_view NoDateText = "0000-00-00";
// Written instead when TimeText gives no text for a millisecond count.
constexpr std::string_view NoTimeText = "00:00:00.000";

// "YYYY-MM-DD" exactly.
std::optional<std::int32_t> ParseDate(std::string_view text) {
  // The size check and %n together demand exactly ten characters consumed, so "2024-3-05" (nine
  // characters) is refused before IsValidDate is asked.
  int year = 0, month = 0, day = 0, used = 0;
  // sscanf needs a null-terminated string, which a string_view need not end in.
  const std::string copy(text);
  if (text.size() != 10 || std::sscanf(copy.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10 ||
      !IsValidDate(year, month, day)) {
    return std::nullopt;
  }
  return DayNumberOf(year, month, day);
}

// "HH:MM:SS.mmm" exactly.
std::optional<std::int32_t> ParseTime(std::string_view text) {
  // Same scheme as ParseDate with twelve characters, e.g. "13:05:09.250" yields four numbers and
  // used == 12.
  int hour = 0, minute = 0, second = 0, millisecond = 0, used = 0;
  const std::string copy(text);
  if (text.size() != 12 ||
      std::sscanf(copy.c_str(), "%2d:%2d:%2d.%3d%n", &hour, &minute, &second, &millisecond, &used) != 4 || used != 12 ||
      !IsValidTime(hour, minute, second, millisecond)) {
    return std::nullopt;
  }
  return MillisecondsOfDay(hour, minute, second, millisecond);
}

// Only an object whose single member is a string "base64" is decoded, and Base64Decode's empty
// result passes straight through. With plainStringAllowed, a string is taken as its UTF-8 bytes
// without any conversion.
std::optional<std::vector<std::uint8_t>> BytesOf(const TJson &value, bool plainStringAllowed) {
  if (value.is_object() && value.size() == 1 && value.contains("base64") && value["base64"].is_string()) {
    return Base64Decode(value["base64"].get_ref<const std::string &>());
  }
  if (plainStringAllowed && value.is_string()) {
    const std::string text = value.get<std::string>();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  return std::nullopt;
}

} // namespace

void AppendFieldJson(TDataCursor &cursor, std::int16_t number, std::span<const std::uint8_t> image,
                     std::string &out) {
  const TFieldDef &def = cursor.FieldDef(number);
  const TFieldKindEntry &kind = FieldKindOf(def);
  const TRecordView view = cursor.View(image);
  if (kind.Blob) {
    // The blob calls take a mutable image while the input span is const, so they work on a copy.
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    // The whole value is read at once: open for its size, read that many bytes from offset 0, then
    // close.
    const std::int32_t size = cursor.Blobs().OpenBlob(number, copy, TBlobMode::Read);
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    cursor.Blobs().ReadBlob(number, copy, size, value.data(), 0);
    cursor.Blobs().CloseBlob(number, copy);
    // Null only when the null flag is set and no bytes were read; an empty value without the flag
    // is written as an empty string or empty base64.
    if (view.IsNull(def) && value.empty()) {
      AppendJsonNull(out);
    } else if (kind.Memo) {
      AppendJsonString(Windows1252ToUtf8(std::string_view(reinterpret_cast<const char *>(value.data()), value.size())),
                       out);
    } else {
      AppendJsonBytes(value, out);
    }
    return;
  }
  const TFieldValue value = view.Value(def);
  std::visit(
      [&](const auto &v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          AppendJsonBool(v, out);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          AppendJsonInteger(v, out);
        } else if constexpr (std::is_same_v<T, double>) {
          AppendJsonDouble(v, out);
        } else if constexpr (std::is_same_v<T, std::string>) {
          AppendJsonString(Windows1252ToUtf8(v), out);
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          AppendJsonString(Utf16ToUtf8(v), out);
        } else if constexpr (std::is_same_v<T, TByteString>) {
          AppendJsonBytes(v, out);
        } else if constexpr (std::is_same_v<T, TDateValue>) {
          // A day number outside the calendar gives no text, so "0000-00-00" is written.
          AppendJsonString(DateText(v.DayNumber).value_or(std::string(NoDateText)), out);
        } else if constexpr (std::is_same_v<T, TTimeValue>) {
          AppendJsonString(TimeText(v.Milliseconds).value_or(std::string(NoTimeText)), out);
        } else if constexpr (std::is_same_v<T, TDateTimeValue>) {
          std::int32_t day = 0, milliseconds = 0;
          // The stored date-time is split into a day number and milliseconds of the day, each
          // formatted as for plain dates and times.
          DecodeDateTime(v.Value, day, milliseconds);
          AppendJsonString(DateText(day).value_or(std::string(NoDateText)) + "T" +
                               TimeText(milliseconds).value_or(std::string(NoTimeText)),
                           out);
        } else if constexpr (std::is_same_v<T, TBcdValue>) {
          // A BCD value that BcdToText cannot render is written as an empty string.
          AppendJsonString(BcdToText(v).value_or(""), out);
        } else {
          // Any other alternative, including the empty one, becomes JSON null.
          AppendJsonNull(out);
        }
      },
      value);
}

// For a BLOB kind, null gives an empty byte vector rather than the empty alternative, so storing
// it clears the contents. A memo takes text converted to Windows-1252; any other BLOB kind takes
// base64 or a plain string.
std::optional<std::string> JsonToValue(const TFieldDef &def, const TJson &value, TJsonFieldValue &result) {
  const TFieldKindEntry &kind = FieldKindOf(def);
  if (kind.Blob) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (value.is_null()) {
      bytes.emplace();
    } else if (kind.Memo && value.is_string()) {
      const std::optional<std::string> text = Utf8ToWindows1252(value.get<std::string>());
      if (!text) {
        return "text with a character outside Windows-1252";
      }
      bytes.emplace(text->begin(), text->end());
    } else {
      bytes = BytesOf(value, true);
    }
    if (!bytes) {
      return "expected a string or {\"base64\": ...}";
    }
    result = std::move(*bytes);
    return std::nullopt;
  }
  // Stores the converted value and reports success, so every case can return in one expression.
  const auto typed = [&](TFieldValue v) -> std::optional<std::string> {
    result = std::move(v);
    return std::nullopt;
  };
  // Null is accepted for any non-BLOB field, even of an unknown kind, since this check comes
  // first.
  if (value.is_null()) {
    return typed(std::monostate{});
  }
  if (kind.Kind == TFieldKind::Unknown) {
    return "a field kind that holds no values";
  }
  const auto outOfRange = [&] { return "value out of range for " + std::string(kind.Name); };
  switch (kind.Encoding) {
  case TValueEncoding::WideText: {
    if (!value.is_string()) {
      return "expected a string";
    }
    const std::optional<std::u16string> units = Utf8ToUtf16(value.get<std::string>());
    // The limit counts UTF-16 code units: a character outside the BMP takes two.
    if (!units || units->size() > def.DeclaredSize()) {
      return units ? "text longer than the field" : "text that is not UTF-8";
    }
    return typed(*units);
  }
  case TValueEncoding::Text: {
    if (!value.is_string()) {
      return "expected a string";
    }
    const std::optional<std::string> bytes = Utf8ToWindows1252(value.get_ref<const std::string &>());
    if (!bytes) {
      return "text with a character outside Windows-1252";
    }
    // Compared after conversion: "é" is two UTF-8 bytes but one Windows-1252 byte.
    if (bytes->size() > def.DeclaredSize()) {
      return "text longer than the field";
    }
    return typed(*bytes);
  }
  case TValueEncoding::Boolean:
    return value.is_boolean() ? typed(value.get<bool>()) : std::optional<std::string>("expected true or false");
  case TValueEncoding::Int16:
  case TValueEncoding::UInt16:
  case TValueEncoding::Int32:
  case TValueEncoding::Int64:
    if (!value.is_number_integer()) {
      return "expected an integer";
    }
    // All integer widths arrive as int64; only values above INT64_MAX are refused here, while
    // narrower ranges are left to the editor, whose refusal StoreRefusal reports.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return outOfRange();
    }
    return typed(value.get<std::int64_t>());
  case TValueEncoding::Double:
    // Any JSON number, integers included, is accepted as a double.
    return value.is_number() ? typed(value.get<double>()) : std::optional<std::string>("expected a number");
  case TValueEncoding::Bcd: {
    const std::optional<TBcdValue> bcd =
        value.is_string() ? BcdFromText(value.get<std::string>(), BcdPrecision, def.Decimals()) : std::nullopt;
    return bcd ? typed(*bcd) : std::optional<std::string>("expected a decimal string that fits the field");
  }
  case TValueEncoding::Date: {
    const std::optional<std::int32_t> day = value.is_string() ? ParseDate(value.get<std::string>()) : std::nullopt;
    return day ? typed(TDateValue{*day}) : std::optional<std::string>("expected \"YYYY-MM-DD\"");
  }
  case TValueEncoding::Time: {
    const std::optional<std::int32_t> time = value.is_string() ? ParseTime(value.get<std::string>()) : std::nullopt;
    return time ? typed(TTimeValue{*time}) : std::optional<std::string>("expected \"HH:MM:SS.mmm\"");
  }
  case TValueEncoding::DateTime: {
    // Exactly 23 characters with 'T' at index 10, e.g. "2024-03-01T08:30:00.000": the first ten go
    // to ParseDate, the last twelve to ParseTime.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    const std::optional<std::int32_t> day =
        text.size() == 23 && text[10] == 'T' ? ParseDate(std::string_view(text).substr(0, 10)) : std::nullopt;
    const std::optional<std::int32_t> time = day ? ParseTime(std::string_view(text).substr(11)) : std::nullopt;
    return time ? typed(TDateTimeValue{EncodeDateTime(*day, *time)})
                : std::optional<std::string>("expected \"YYYY-MM-DDTHH:MM:SS.mmm\"");
  }
  case TValueEncoding::Bytes:
  case TValueEncoding::VarBytes: {
    // Fixed and variable byte fields take only the base64 form, never a plain string.
    const std::optional<std::vector<std::uint8_t>> bytes = BytesOf(value, false);
    if (!bytes) {
      return "expected {\"base64\": ...} with valid base64";
    }
    return typed(TByteString(*bytes));
  }
  default:
    return "a field kind that holds no values";
  }
}

// Only a byte string keeps the editor's own message; any other refused value is reported as out of
// range for the kind's name.
std::string StoreRefusal(const TFieldDef &def, const TFieldValue &value, const std::string &refusal) {
  return std::holds_alternative<TByteString>(value) ? refusal
                                                    : "value out of range for " + std::string(FieldKindOf(def).Name);
}

std::optional<std::string> JsonToField(TDataCursor &cursor, std::int16_t number, std::span<std::uint8_t> image,
                                       const TJson &value) {
  const TFieldDef &def = cursor.FieldDef(number);
  TJsonFieldValue converted;
  if (std::optional<std::string> problem = JsonToValue(def, value, converted)) {
    return problem;
  }
  if (auto *bytes = std::get_if<std::vector<std::uint8_t>>(&converted)) {
    // Opened for writing, truncated to zero, then written from offset 0, so the new bytes replace
    // the old ones entirely and an empty vector leaves the value empty.
    cursor.Blobs().OpenBlob(number, image, TBlobMode::ReadWrite, true);
    cursor.Blobs().TruncateBlob(number, image, 0);
    cursor.Blobs().WriteBlob(number, image, static_cast<std::int32_t>(bytes->size()), bytes->data(), 0);
    return std::nullopt;
  }
  // Cannot throw: the byte alternative was handled above.
  const TFieldValue &typed = std::get<TFieldValue>(converted);
  try {
    // The data file's locale id goes with the value to the editor.
    cursor.Editor(image).SetValue(def, typed, cursor.Table().DataFile().GetLocaleId());
    return std::nullopt;
  } catch (const std::invalid_argument &refusal) {
    return StoreRefusal(def, typed, refusal.what());
  }
}

} // namespace nexora::cli
