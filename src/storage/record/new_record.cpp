/*
 * Prepares the image of a record being inserted, in the order the header gives. ApplyDefaults
 * zeroes the image and writes each default through ResolveText. AssignAutoIncrements then numbers
 * the null auto-increment fields, and CheckConstraints tests required fields and the minimum and
 * maximum texts through ComparedValue, CheckBound and CompareValues. FinishNewRecord writes the
 * header and the hash last. ResolveText tries the clock words of ClockValue before
 * ParseFieldLiteral. No state is kept between calls: the table and a TRecordClock are passed to
 * each step, so defaults and bounds that use the clock share one moment when the same clock is
 * passed.
 */
#include "storage/record/new_record.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <optional>
#include <stdexcept>

#include "engine/data_locale.h"
#include "platform/os/unicode_text.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_def_rules.h"
#include "storage/record/field_literals.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "support/date_time.h"

namespace nexora {

namespace {

// Never returns. The engine's error carries the database, table and field names of the failing
// definition.
[[noreturn]] void Raise(const TNewRecordTable &table, TErrorCode code, const TFieldDef &def) {
  table.Engine.RaiseError(
      code, TErrorNames{.DatabaseName = table.DatabaseName, .TableName = table.TableName, .FieldName = def.Name()});
}

// The clock words a type takes, as values; nothing for any other text.
std::optional<TFieldValue> ClockValue(const TFieldDef &def, std::string_view text, const TRecordClock &clock,
                                      TValueTextUse use) {
  const TValueEncoding encoding = FieldKindOf(def).Encoding;
  switch (encoding) {
  case TValueEncoding::Text:
  case TValueEncoding::WideText:
    // CURRENT_GUID is taken only for defaults; as a minimum or maximum text it falls through to
    // ParseFieldLiteral like any other text.
    if (use == TValueTextUse::Default && IsKeywordText(text, CurrentGuidText)) {
      const std::string guid = NewGuidText();
      // The GUID text is built as single-byte text and widened from Windows-1252 for wide string
      // fields.
      return encoding == TValueEncoding::WideText ? TFieldValue{Windows1252ToUtf16(guid)} : TFieldValue{guid};
    }
    return std::nullopt;
  case TValueEncoding::Date:
    return IsKeywordText(text, CurrentDateText) ? std::optional<TFieldValue>(TDateValue{clock.Today}) : std::nullopt;
  case TValueEncoding::Time:
    return IsKeywordText(text, CurrentTimeText) ? std::optional<TFieldValue>(TTimeValue{clock.Now}) : std::nullopt;
  case TValueEncoding::DateTime:
    if (IsKeywordText(text, CurrentTimestampText)) {
      // A timestamp field takes all three words: CURRENT_TIMESTAMP gives today at the current
      // time, CURRENT_DATE gives today at time 0, and CURRENT_TIME gives the current time on
      // DayNumber18991230.
      return TDateTimeValue{EncodeDateTime(clock.Today, clock.Now)};
    }
    if (IsKeywordText(text, CurrentDateText)) {
      return TDateTimeValue{EncodeDateTime(clock.Today, 0)};
    }
    if (IsKeywordText(text, CurrentTimeText)) {
      return TDateTimeValue{EncodeDateTime(DayNumber18991230, clock.Now)};
    }
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

// The value a default, minimum or maximum text stands for; raises 10006 when the text
// is not valid for the field's type.
TFieldValue ResolveText(const TNewRecordTable &table, const TFieldDef &def, std::string_view text,
                        const TRecordClock &clock, TValueTextUse use) {
  if (auto value = ClockValue(def, text, clock, use)) {
    return *value;
  }
  // Defaults parse BCD literals with BcdDefaultPrecision and bounds with BcdMaxDigits, so a bound
  // is not cut to the default precision.
  const std::uint8_t precision = use == TValueTextUse::Default ? BcdDefaultPrecision : BcdMaxDigits;
  if (auto value = ParseFieldLiteral(def, text, precision)) {
    return *value;
  }
  // Raise does not return, so no value is needed after it.
  Raise(table, NEXORA_INVALIDVCHKSTRUCT, def);
}

// Ordering of a value against a bound of the same field; nothing when the type has no
// range.
std::optional<int> CompareValues(std::uint32_t localeId, const TFieldValue &value, const TFieldValue &bound) {
  // Folds any result that compares with 0 (an int or a std ordering) into -1, 0 or 1.
  auto sign = [](auto order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); };
  // The bound must hold the same alternative as the value; std::get raises std::bad_variant_access
  // otherwise. Both come from the same field here.
  if (const auto *text = std::get_if<std::string>(&value)) {
    return sign(CompareLocaleText(localeId, *text, std::get<std::string>(bound), false));
  }
  if (const auto *wide = std::get_if<std::u16string>(&value)) {
    // Wide strings are narrowed to Windows-1252 and compared in the locale like single-byte text.
    return sign(CompareLocaleText(localeId, Utf16ToWindows1252(*wide),
                                  Utf16ToWindows1252(std::get<std::u16string>(bound)), false));
  }
  if (const auto *bcd = std::get_if<TBcdValue>(&value)) {
    return CompareBcd(*bcd, std::get<TBcdValue>(bound));
  }
  return std::visit(
      [&](const auto &left) -> std::optional<int> {
        using T = std::decay_t<decltype(left)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                      std::is_same_v<T, TDateValue> || std::is_same_v<T, TTimeValue> ||
                      std::is_same_v<T, TDateTimeValue>) {
          // For doubles a NaN on either side is unordered and gives nothing, so no bound error is
          // raised for it.
          const auto order = left <=> std::get<T>(bound);
          return order == std::partial_ordering::unordered ? std::nullopt : std::optional(sign(order));
        } else {
          // The remaining alternatives, such as bytes, have no order and give nothing.
          return std::nullopt;
        }
      },
      value);
}

// Every kind with an order: not bytes, BLOBs or unknown types.
bool HasRange(const TFieldDef &def) {
  switch (FieldKindOf(def).Encoding) {
  case TValueEncoding::Bytes:
  case TValueEncoding::VarBytes:
  case TValueEncoding::BlobReference:
    return false;
  default:
    return true;
  }
}

// The value compared with the bounds: a null string counts as the empty string.
std::optional<TFieldValue> ComparedValue(const TFieldDef &def, std::span<const std::uint8_t> image) {
  // A null slot reads as std::monostate, and an empty text is stored as null, so an empty string
  // arrives here as null.
  TFieldValue value = ReadFieldValue(def, image);
  if (!IsNull(value)) {
    return value;
  }
  switch (FieldKindOf(def).Encoding) {
  case TValueEncoding::Text:
    // Turning a null string into "" lets a minimum such as "A" reject an empty string. Other null
    // values give nothing and are not compared.
    return TFieldValue{std::string()};
  case TValueEncoding::WideText:
    return TFieldValue{std::u16string()};
  default:
    break;
  }
  return std::nullopt;
}

// failingSign is the comparison result that breaks the bound: -1 for a minimum (value below) and 1
// for a maximum (value above). For example, minimum "10" and value 5 give -1 and raise the minimum
// error, while 10 gives 0 and passes. The bound text is resolved again on every call, so clock
// words take the clock passed in.
void CheckBound(const TNewRecordTable &table, const TFieldDef &def, const TFieldValue &value,
                const std::string &boundText, const TRecordClock &clock, int failingSign, TErrorCode code) {
  // An empty text means the field has no such bound.
  if (boundText.empty()) {
    return;
  }
  const TFieldValue bound = ResolveText(table, def, boundText, clock, TValueTextUse::Bound);
  const auto order = CompareValues(table.LocaleId, value, bound);
  if (order && *order == failingSign) {
    Raise(table, code, def);
  }
}

bool IsAutoIncrement(const TFieldDef &def) { return FieldKindOf(def).Kind == TFieldKind::AutoInc; }

} // namespace

TRecordClock TRecordClock::Local() { return TRecordClock{TodayDayNumber(), NowMillisecondsOfDay()}; }

// For example, 41 gives 42, 0 gives 1 and 2147483647 gives 1, so the series never gives 0 or a
// negative number.
std::int32_t NextSerial(std::int32_t last) {
  // A damaged negative counter restarts the series rather than handing out non-positive IDs.
  return last >= 1 && last < std::numeric_limits<std::int32_t>::max() ? last + 1 : 1;
}

void ApplyDefaults(const TNewRecordTable &table, std::span<std::uint8_t> image, const TRecordClock &clock) {
  // Zeroing makes every slot null and every header byte 0 before any default is written, so fields
  // without a default stay null.
  std::fill(image.begin(), image.end(), 0);
  for (const TFieldDef &field : table.Fields) {
    const TFieldDef *def = &field;
    const std::string text = def->Default();
    // BLOB fields are skipped even when they have a default text.
    if (text.empty() || FieldKindOf(*def).Blob) {
      continue;
    }
    // WriteFieldValue raises std::invalid_argument when the resolved value does not fit the field,
    // for example an integer too wide for it.
    WriteFieldValue(*def, image, ResolveText(table, *def, text, clock, TValueTextUse::Default), table.LocaleId);
  }
}

std::int32_t AssignAutoIncrements(const TNewRecordTable &table, std::span<std::uint8_t> image,
                                  std::int32_t lastAutoInc) {
  std::int32_t highest = lastAutoInc;
  for (const TFieldDef &field : table.Fields) {
    const TFieldDef *def = &field;
    if (!IsAutoIncrement(*def)) {
      continue;
    }
    TFieldValue value = ReadFieldValue(*def, image);
    if (IsNull(value)) {
      // The new number is taken from lastAutoInc, not from highest.
      value = std::int64_t{NextSerial(lastAutoInc)};
      WriteFieldValue(*def, image, value, table.LocaleId);
    }
    // A value given by the caller above lastAutoInc raises the result. For example, with
    // lastAutoInc 7, a null field becomes 8 and the result is 8, while a given 20 makes the result
    // 20.
    highest = std::max(highest, static_cast<std::int32_t>(std::get<std::int64_t>(value)));
  }
  return highest;
}

bool BoundsCrossed(const TFieldDef &def, std::uint32_t localeId) {
  if (def.Minimum().empty() || def.Maximum().empty() || !HasRange(def)) {
    return false;
  }
  // Clock words stand for no fixed value and are not literals: such bounds are not judged.
  const auto minimum = ParseFieldLiteral(def, def.Minimum(), BcdMaxDigits);
  // The parse uses BcdMaxDigits, as CheckBound does through ResolveText, so both judge the same
  // values.
  const auto maximum = ParseFieldLiteral(def, def.Maximum(), BcdMaxDigits);
  if (!minimum || !maximum) {
    return false;
  }
  const auto order = CompareValues(localeId, *minimum, *maximum);
  // For example, minimum "10" and maximum "5" give 1 and count as crossed. Equal bounds, and
  // unordered values such as NaN, do not.
  return order && *order > 0;
}

TDefinitionFailure CheckNewTableDefinition(const TTableSettings &settings, std::span<TFieldDef> fields) {
  // The general table checks run first; their failure is returned before any bound is looked at.
  if (TDefinitionFailure failure = CheckTableDefinition(settings, fields)) {
    return failure;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (BoundsCrossed(fields[i], settings.LocaleId)) {
      // Only the first crossed field is reported, with its 1-based position: the third definition
      // (i = 2) gives position 3.
      return {NEXORA_INVALIDVCHKSTRUCT, static_cast<std::int32_t>(i + 1), fields[i].Name()};
    }
  }
  return {};
}

void CheckConstraints(const TNewRecordTable &table, std::span<const std::uint8_t> image, const TRecordClock &clock) {
  for (const TFieldDef &field : table.Fields) {
    const TFieldDef *def = &field;
    // The required check comes before the range check. Because an empty text is stored as null, an
    // empty string fails a required field.
    if (def->Required() && IsNull(ReadFieldValue(*def, image))) {
      Raise(table, NEXORA_REQDERR, *def);
    }
    if (!HasRange(*def)) {
      continue;
    }
    const auto value = ComparedValue(*def, image);
    if (!value) {
      continue;
    }
    // The minimum is checked before the maximum, so a field that breaks both raises the minimum
    // error.
    CheckBound(table, *def, *value, def->Minimum(), clock, -1, NEXORA_MINVALERR);
    CheckBound(table, *def, *value, def->Maximum(), clock, 1, NEXORA_MAXVALERR);
  }
}

void FinishNewRecord(const TNewRecordTable &table, std::span<std::uint8_t> image, std::int32_t recordID) {
  // The header size is checked before any write, so a short span raises rather than writing
  // outside it.
  if (image.size() < RecordFieldsOffset) {
    throw std::out_of_range("record image shorter than its header");
  }
  image[RecordStatusOffset] = RecordStatusLive;
  // A live record on disk has chain word 0; the own number kept in memory is not stored here.
  StoreLittleEndian<std::int32_t>(image.data() + RecordChainOffset, 0);
  StoreLittleEndian<std::int32_t>(image.data() + RecordIDOffset, recordID);
  // The hash covers only the field area from RecordFieldsOffset, so it must follow every field
  // write; the header bytes written above do not change it.
  StoreRecordHash(table.Fields, image);
}

} // namespace nexora
