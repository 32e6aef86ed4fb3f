/*
 * Checks and parses the parts of field definitions that are set before a table is created: names,
 * declared sizes, and default, minimum and maximum texts read by the field's value encoding. The
 * parsers accept only an exact, trimmed form and return nullopt for anything else.
 * CheckTableDefinition checks the table settings first, then walks the definitions in order: it
 * validates each one, normalises it (trimmed name, zeroed size or decimals), computes its physical
 * size and assigns record offsets cumulatively. The first problem found is returned with its
 * 1-based position and name, and RaiseDefinitionFailure passes it to the engine.
 */
#include "storage/record/field_def_rules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/data_engine.h"
#include "storage/record/bcd_value.h"
#include "storage/record/record_layout.h"
#include "support/date_time.h"
#include "support/short_text.h"

namespace nexora {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits at text[at] into value (saturating far above any valid
// field); false when there is no digit.
bool ReadDigits(std::string_view text, std::size_t &at, std::int64_t &value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    // Once value reaches 1,000,000,000 it stops growing, but later digits are still consumed, so
    // "20240" reads 20240 and a long run stays one token.
    if (value < 1'000'000'000) {
      value = value * 10 + (text[at] - '0');
    }
    ++at;
  }
  return at > start;
}

std::string_view TrimView(std::string_view text) {
  // Every byte up to and including the space counts as blank; bytes of 128 and above are kept
  // because of the unsigned cast.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

// --- names

bool IsValidNameFirstCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  // Digits are not allowed first; bytes 128 to 254 are, and 255 is not.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (code >= 128 && code <= 254);
}

// The checks run in order on the trimmed text: blank, then first character, then byte length. "
// 9abc" gives FirstCharacter even if it is also too long.
TFieldNameProblem CheckFieldNameText(std::string_view name) {
  const std::string_view trimmed = TrimView(name);
  if (trimmed.empty()) {
    return TFieldNameProblem::Blank;
  }
  if (!IsValidNameFirstCharacter(trimmed.front())) {
    return TFieldNameProblem::FirstCharacter;
  }
  if (trimmed.size() > TFieldDef::MaxNameLength) {
    return TFieldNameProblem::TooLong;
  }
  return TFieldNameProblem::None;
}

TFieldNameProblem CheckFieldName(const TFieldDef &definition) {
  const TFieldNameProblem problem = CheckFieldNameText(definition.Name());
  // A stored name is kept cut with its own length, so the read-back text can pass while NameFitted
  // still shows the name set was too long.
  if (problem == TFieldNameProblem::None && !definition.NameFitted()) {
    return TFieldNameProblem::TooLong;
  }
  return problem;
}

bool IsSystemFieldName(std::string_view name) {
  return SameFieldName(name, RecordIDFieldName) || SameFieldName(name, RecordHashFieldName);
}

// Trimmed and upper-cased, so names that differ only in surrounding blanks or in case share a key
// in the duplicate count.
std::string FieldNameKey(std::string_view name) { return UpperText1252(TrimView(name)); }

bool SameFieldName(std::string_view a, std::string_view b) { return SameText(TrimView(a), TrimView(b)); }

// --- sizes

bool HasDeclaredSize(std::uint8_t type) { return FieldKindOf(type, fstNone).MaxDeclared != 0; }

// Takes the subtype into account, so a wide string is limited to 256 while a plain string allows
// 512.
std::uint16_t DeclaredSizeLimit(std::uint8_t type, std::uint8_t subtype) {
  return FieldKindOf(type, subtype).MaxDeclared;
}

void ComputeFieldPhysical(TFieldDef &definition) {
  definition.SetPhysicalDecimals(definition.Decimals());
  definition.SetPhysicalSize(ComputePhysicalSize(definition.Type(), definition.Subtype(), definition.DeclaredSize()));
}

// --- texts

std::optional<std::size_t> ValueTextRoom(const TFieldDef &field) {
  const TFieldKindEntry &kind = FieldKindOf(field);
  // Kinds without a declared size: fixed-size values, BLOBs, types outside the catalogue.
  if (kind.MaxDeclared == 0) {
    return std::nullopt;
  }
  // The length prefix takes room from the declared size; a declared size no larger than the prefix
  // leaves 0.
  if (kind.Encoding == TValueEncoding::VarBytes) {
    return field.DeclaredSize() > VarBytesLengthSize ? field.DeclaredSize() - VarBytesLengthSize : 0;
  }
  return field.DeclaredSize();
}

bool ValueTextFits(const TFieldDef &field, std::string_view text, TValueTextUse use) {
  const std::optional<std::size_t> room = ValueTextRoom(field);
  if (!room || text.size() <= *room) {
    return true;
  }
  const TValueEncoding encoding = FieldKindOf(field).Encoding;
  const bool stringField = encoding == TValueEncoding::Text || encoding == TValueEncoding::WideText;
  // The one exception: a default on a text or wide-text field may be the CurrentGuidText keyword
  // even when it is longer than the field.
  return stringField && use == TValueTextUse::Default && IsKeywordText(text, CurrentGuidText);
}

bool IsKeywordText(std::string_view text, std::string_view keyword) { return SameText(TrimView(text), keyword); }

std::optional<std::int32_t> ParseDateText(std::string_view text) {
  text = TrimView(text);
  std::size_t at = 0;
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  // Only year-month-day with '-' separators is accepted, with any number of digits each, so
  // "2024-3-7" passes and "2024/03/07" does not.
  if (!ReadDigits(text, at, year) || at >= text.size() || text[at++] != '-' || !ReadDigits(text, at, month) ||
      at >= text.size() || text[at++] != '-' || !ReadDigits(text, at, day) || at != text.size()) {
    return std::nullopt;
  }
  const std::int32_t dayNumber = DayNumberOf(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
  // A day number of 0 is taken as a date DayNumberOf rejects.
  if (dayNumber == 0) {
    return std::nullopt;
  }
  return dayNumber;
}

std::optional<std::int32_t> ParseTimeText(std::string_view text) {
  text = TrimView(text);
  // An "AM" or "PM" suffix, with or without a blank before it.
  int meridiem = 0; // 1 AM, 2 PM
  // The suffix is compared upper-cased, so "7:05 pm" sets PM and leaves "7:05".
  if (text.size() >= 2) {
    const std::string suffix = UpperText1252(text.substr(text.size() - 2));
    if (suffix == "AM" || suffix == "PM") {
      meridiem = suffix == "AM" ? 1 : 2;
      text = TrimView(text.substr(0, text.size() - 2));
    }
  }
  std::size_t at = 0;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::int64_t millisecond = 0;
  // Hour and minute are required; seconds are optional, and milliseconds may appear only after
  // seconds, so "12:30.5" fails.
  if (!ReadDigits(text, at, hour) || at >= text.size() || text[at++] != ':' || !ReadDigits(text, at, minute)) {
    return std::nullopt;
  }
  if (at < text.size()) {
    if (text[at++] != ':' || !ReadDigits(text, at, second)) {
      return std::nullopt;
    }
    if (at < text.size() && (text[at++] != '.' || !ReadDigits(text, at, millisecond))) {
      return std::nullopt;
    }
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  if (meridiem != 0) {
    if (hour > 12) {
      return std::nullopt;
    }
    // Maps 12 AM to 0, 12 PM to 12 and 7 PM to 19; hours above 12 were refused just before.
    hour = hour % 12 + (meridiem == 2 ? 12 : 0);
  }
  const std::int32_t milliseconds = MillisecondsOfDay(static_cast<int>(hour), static_cast<int>(minute),
                                                      static_cast<int>(second), static_cast<int>(millisecond));
  // A negative result from MillisecondsOfDay means a part is out of range.
  if (milliseconds < 0) {
    return std::nullopt;
  }
  return milliseconds;
}

std::optional<double> ParseDateTimeText(std::string_view text) {
  text = TrimView(text);
  // Splits at the first blank only, so in "2024-03-07 7:05 PM" the time part "7:05 PM" keeps its
  // inner blank for ParseTimeText. If either half fails, the whole text is retried as a date, then
  // as a time.
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    const auto date = ParseDateText(text.substr(0, blank));
    const auto time = date ? ParseTimeText(text.substr(blank + 1)) : std::nullopt;
    if (date && time) {
      return EncodeDateTime(*date, *time);
    }
  }
  if (const auto date = ParseDateText(text)) {
    return EncodeDateTime(*date, 0);
  }
  if (const auto time = ParseTimeText(text)) {
    // A time alone is placed on DayNumber18991230.
    return EncodeDateTime(DayNumber18991230, *time);
  }
  return std::nullopt;
}

std::optional<bool> ParseBooleanText(std::string_view text) {
  // Only these two words are accepted; digits such as 1 or 0 are refused.
  if (IsKeywordText(text, "TRUE")) {
    return true;
  }
  if (IsKeywordText(text, "FALSE")) {
    return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseIntegerText(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
  text = TrimView(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so magnitude * 10 + digit never passes UINT64_MAX.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  // |INT64_MIN| is one more than INT64_MAX.
  constexpr std::uint64_t maxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > maxMagnitude + (negative ? 1 : 0)) {
    return std::nullopt;
  }
  // Subtracting in unsigned arithmetic turns a magnitude of 2^63 into INT64_MIN without signed
  // overflow.
  const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  // The range is applied after parsing, so "40000" parses but is refused for a 16-bit field.
  if (value < minimum || value > maximum) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseFloatText(std::string_view text) {
  text = TrimView(text);
  std::size_t at = 0;
  // The pre-scan allows one sign, digits with an optional '.', and an exponent with at least one
  // digit. ".5" and "5." pass, while "inf", "nan" and hex never reach from_chars.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    ++at;
  }
  std::size_t digits = 0;
  while (at < text.size() && IsDigit(text[at])) {
    ++at;
    ++digits;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) {
      ++at;
      ++digits;
    }
  }
  if (digits == 0) {
    return std::nullopt;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    std::size_t exponentDigits = 0;
    while (at < text.size() && IsDigit(text[at])) {
      ++at;
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return std::nullopt;
    }
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  // from_chars takes no leading "+".
  std::string_view number = text;
  if (number.front() == '+') {
    number.remove_prefix(1);
  }
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports "1e400" as out of range, and that is refused here.
  if (result.ec != std::errc{} || result.ptr != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool IsValidValueText(std::uint8_t type, std::string_view text) {
  if (text.empty()) {
    return true;
  }
  // Looked up with fstNone, so the subtype is ignored: Currency is checked as Double and AutoInc
  // as Int32.
  const TFieldKindEntry &entry = FieldKindOf(type, fstNone);
  switch (entry.Encoding) {
  case TValueEncoding::BlobReference:
    return false;
  case TValueEncoding::Date:
    return IsKeywordText(text, CurrentDateText) || ParseDateText(text).has_value();
  case TValueEncoding::Time:
    return IsKeywordText(text, CurrentTimeText) || ParseTimeText(text).has_value();
  case TValueEncoding::DateTime:
    return IsKeywordText(text, CurrentTimestampText) || IsKeywordText(text, CurrentDateText) ||
           IsKeywordText(text, CurrentTimeText) || ParseDateTimeText(text).has_value();
  case TValueEncoding::Boolean:
    return ParseBooleanText(text).has_value();
  case TValueEncoding::Int16:
    return ParseIntegerText(text, -32768, 32767).has_value();
  case TValueEncoding::UInt16:
    return ParseIntegerText(text, 0, 65535).has_value();
  case TValueEncoding::Int32:
    return ParseIntegerText(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())
        .has_value();
  case TValueEncoding::Int64:
    return ParseIntegerText(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
        .has_value();
  case TValueEncoding::Double:
  case TValueEncoding::Bcd:
    return ParseFloatText(text).has_value();
  // Text, wide text and byte encodings accept any text here; ValueTextFits checks their length.
  default:
    return true;
  }
}

// --- table creation

TDefinitionFailure CheckTableDefinition(const TTableSettings &settings, std::span<TFieldDef> fields) {
  // Table-level failures carry position 0 and no field name.
  const auto tableFailure = [](TErrorCode code) { return TDefinitionFailure{code, 0, {}}; };
  // The table checks run in this order and the first failure wins: field count, index page size,
  // secondary index count, BLOB block size, password (only when encrypted), locale.
  if (fields.empty() || fields.size() > static_cast<std::size_t>(MaxFieldCount)) {
    return tableFailure(NEXORA_FLDLIMIT);
  }
  if (settings.IndexPageSize < MinIndexPageSize || settings.IndexPageSize > MaxIndexPageSize) {
    return tableFailure(NEXORA_INDEXLIMIT);
  }
  if (settings.SecondaryIndexCount > MaxSecondaryIndexCount) {
    return tableFailure(NEXORA_INDEXLIMIT);
  }
  if (settings.BlobBlockSize < MinBlobBlockSize || settings.BlobBlockSize > MaxBlobBlockSize) {
    return tableFailure(NEXORA_BLOBLIMIT);
  }
  if (settings.Encrypted) {
    const std::string_view password = TrimView(settings.Password);
    if (password.empty() || password.size() > MaxTablePasswordLength) {
      return tableFailure(NEXORA_INVALIDPASSWORD);
    }
  }
  if (!TDataEngine::IsLocaleAvailable(settings.LocaleId)) {
    return tableFailure(NEXORA_CANNOTLOADLDDRV);
  }

  // A name or number that two definitions share is refused at the first of them.
  std::unordered_map<std::string, std::int32_t> nameCount;
  std::unordered_map<std::uint16_t, std::int32_t> numberCount;
  // Counting every definition before the loop lets a duplicate be refused at the first definition
  // that shares it.
  for (const TFieldDef &field : fields) {
    ++nameCount[FieldNameKey(field.Name())];
    ++numberCount[field.Number()];
  }
  // Each field takes its physical size plus the one indicator byte placed before the value, so a
  // String declared 20 at offset F takes 22 bytes and the next field starts at F + 22.
  std::int32_t runningOffset = FirstFieldRecordOffset;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDef &field = fields[i];
    const auto position = static_cast<std::int32_t>(i + 1);
    const std::string name = TrimText(field.Name());
    const auto fieldFailure = [&](TErrorCode code) { return TDefinitionFailure{code, position, name}; };
    if (CheckFieldName(field) != TFieldNameProblem::None || IsSystemFieldName(name) ||
        nameCount[FieldNameKey(name)] > 1) {
      return fieldFailure(NEXORA_INVALIDFIELDNAME);
    }
    // Definitions are changed in place as they pass, so on a later failure the earlier ones are
    // already normalised.
    field.SetName(name);
    // A shared field number or a type code of 0 is reported as an invalid field type.
    if (!field.DescriptionFitted() || numberCount[field.Number()] > 1 || field.Type() == ftcInvalid) {
      return fieldFailure(NEXORA_INVALIDFLDTYPE);
    }
    // Whether a size applies comes from the type alone, while the limit uses the subtype too; a
    // WideString declared 300 fails against 256.
    if (HasDeclaredSize(field.Type())) {
      if (field.DeclaredSize() < 1 || field.DeclaredSize() > DeclaredSizeLimit(field.Type(), field.Subtype())) {
        return fieldFailure(NEXORA_INVALIDFLDTYPE);
      }
    } else {
      field.SetDeclaredSize(0);
    }
    const auto valueTextHolds = [&field](const std::string &text, TValueTextUse use) {
      return IsValidValueText(field.Type(), text) && ValueTextFits(field, text, use);
    };
    // The stored texts must fit their definition fields, then parse for the type and fit the
    // value's room, with the default checked first.
    if (!field.ValueTextsFitted() || !valueTextHolds(field.Default(), TValueTextUse::Default) ||
        !valueTextHolds(field.Minimum(), TValueTextUse::Bound) ||
        !valueTextHolds(field.Maximum(), TValueTextUse::Bound)) {
      return fieldFailure(NEXORA_INVALIDVCHKSTRUCT);
    }
    if (FieldKindOf(field).Kind == TFieldKind::BCD && field.Decimals() > BcdDefaultPrecision) {
      return fieldFailure(NEXORA_INVALIDFLDTYPE);
    }
    const std::uint8_t level = field.CompressionLevel();
    if (level != 0 && (!FieldKindOf(field).Blob || level > 9)) {
      return fieldFailure(NEXORA_INVALIDFLDTYPE);
    }
    // Decimals are zeroed before ComputeFieldPhysical copies them, so non-BCD fields also get 0
    // physical decimals.
    if (FieldKindOf(field).Kind != TFieldKind::BCD) {
      field.SetDecimals(0);
    }
    ComputeFieldPhysical(field);
    // Past 65535 the offset no longer fits its 16 bits; SetFieldDefs refuses such a
    // record with 9477 before anything is stored.
    field.SetRecordOffset(static_cast<std::uint16_t>(runningOffset));
    runningOffset += field.PhysicalSize() + 1;
  }
  // A value-initialised failure means every check passed.
  return {};
}

void RaiseDefinitionFailure(TDataEngine &engine, const TDefinitionFailure &failure, const std::string &tableName,
                            const std::string &databaseName) {
  // The engine receives the code and names only; the failure's position is not passed.
  engine.RaiseError(failure.Code,
                    {.DatabaseName = databaseName, .TableName = tableName, .FieldName = failure.FieldName});
}

} // namespace nexora
