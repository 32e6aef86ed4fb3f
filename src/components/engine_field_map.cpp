/*
 * Maps engine field descriptions to dataset field types, and converts values both ways between
 * record images and dataset Variants. DatasetFieldTypeOf tries the raw type and subtype codes
 * first and falls back to the stored kind. It attaches a size only for character, byte and BCD
 * types. ReadEngineValue hands DecodeFieldValue a sink, so each decoded alternative goes straight
 * into the target Variant. VariantToEngineValue uses the field's encoding to choose a date, time
 * or BCD conversion, and otherwise copies each Variant alternative to its engine counterpart.
 */
#include "components/engine_field_map.h"

#include "dataset/dataset_error.h"
#include "storage/record/bcd_value.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_decoding.h"
#include "support/date_time.h"

namespace nexora {
namespace {

// A one-to-one translation from stored kind to dataset type. Unknown and any kind not listed fall
// through to ftUnknown, which callers treat as having no dataset field.
TFieldDataType DataTypeOfKind(TFieldKind kind) {
  switch (kind) {
  case TFieldKind::String:
    return ftString;
  case TFieldKind::FixedChar:
    return ftFixedChar;
  case TFieldKind::WideString:
    return ftWideString;
  case TFieldKind::Guid:
    return ftGuid;
  case TFieldKind::Smallint:
    return ftSmallint;
  case TFieldKind::Integer:
    return ftInteger;
  case TFieldKind::Word:
    return ftWord;
  case TFieldKind::AutoInc:
    return ftAutoInc;
  case TFieldKind::Largeint:
    return ftLargeint;
  case TFieldKind::Boolean:
    return ftBoolean;
  case TFieldKind::Float:
    return ftFloat;
  case TFieldKind::Currency:
    return ftCurrency;
  case TFieldKind::BCD:
    return ftBCD;
  case TFieldKind::Date:
    return ftDate;
  case TFieldKind::Time:
    return ftTime;
  case TFieldKind::DateTime:
    return ftDateTime;
  case TFieldKind::Bytes:
    return ftBytes;
  case TFieldKind::VarBytes:
    return ftVarBytes;
  case TFieldKind::Blob:
    return ftBlob;
  case TFieldKind::Memo:
    return ftMemo;
  case TFieldKind::Graphic:
    return ftGraphic;
  case TFieldKind::Unknown:
    break;
  }
  return ftUnknown;
}

// Type codes that no stored kind uses but that a dataset still presents.
TFieldDataType DataTypeOfOtherCode(std::uint8_t type, std::uint8_t subtype) {
  constexpr std::uint8_t IntegerAlias = 13, LargeintAlias = 19, Adt = 20, Array = 21, Reference = 22, DataSet = 23;
  // Byte and var-byte codes are refined by their subtype, so a ftcBytes field with subtype fstGuid
  // presents as ftGuid. An unrecognised subtype keeps the plain byte or var-byte type.
  if (type == ftcBytes || type == ftcVarBytes) {
    switch (subtype) {
    case fstFixedChar:
      return ftFixedChar;
    case fstWideString:
      return ftWideString;
    case fstGuid:
      return ftGuid;
    default:
      return type == ftcBytes ? ftBytes : ftVarBytes;
    }
  }
  // Any code not named here yields ftUnknown, which sends DatasetFieldTypeOf on to the stored
  // kind.
  switch (type) {
  case IntegerAlias:
    return ftInteger;
  case LargeintAlias:
    return ftLargeint;
  case Adt:
    return ftADT;
  case Array:
    return ftArray;
  case Reference:
    return ftReference;
  case DataSet:
    return ftDataSet;
  default:
    return ftUnknown;
  }
}

} // namespace

TDatasetFieldType DatasetFieldTypeOf(const TFieldDef &def) {
  // The type and subtype codes take priority over the stored kind. FieldKindOf is consulted only
  // when they give ftUnknown, so aliases and byte subtypes are presented even though no kind
  // stands for them.
  TFieldDataType type = DataTypeOfOtherCode(def.Type(), def.Subtype());
  if (type == ftUnknown) {
    type = DataTypeOfKind(FieldKindOf(def).Kind);
  }
  // Size carries the declared size for character and byte types and the decimal count for BCD. For
  // example, a BCD with 4 decimals yields {ftBCD, 4}, while an integer yields {ftInteger, 0}.
  switch (type) {
  case ftString:
  case ftFixedChar:
  case ftWideString:
  case ftGuid:
  case ftBytes:
  case ftVarBytes:
    return {type, def.DeclaredSize()};
  case ftBCD:
    return {type, def.Decimals()};
  default:
    return {type, 0};
  }
}

// The local sink is an overload set that DecodeFieldValue calls with whichever alternative the
// slot decodes to. Each overload replaces the target's active alternative through emplace.
void ReadEngineValue(const TFieldShape &shape, std::span<const std::uint8_t> image, Variant &target) {
  struct TSink {
    Variant &Target;
    void operator()(std::monostate) const { Target.emplace<std::monostate>(); }
    void operator()(bool v) const { Target.emplace<bool>(v); }
    void operator()(std::int64_t v) const { Target.emplace<std::int64_t>(v); }
    void operator()(double v) const { Target.emplace<double>(v); }
    void operator()(std::string_view v) const { Target.emplace<std::string>(v); }
    void operator()(std::u16string &&v) const { Target.emplace<std::u16string>(std::move(v)); }
    void operator()(TByteString &&v) const { Target.emplace<TBytes>(std::move(v)); }
    // Dates and times both become a TDateTime through EncodeDateTime, with the missing half set to
    // 0. A date keeps its day number at zero milliseconds, and a time uses day 0 with its
    // milliseconds.
    void operator()(TDateValue v) const { Target.emplace<TDateTime>(TDateTime{EncodeDateTime(v.DayNumber, 0)}); }
    void operator()(TTimeValue v) const { Target.emplace<TDateTime>(TDateTime{EncodeDateTime(0, v.Milliseconds)}); }
    void operator()(TDateTimeValue v) const { Target.emplace<TDateTime>(TDateTime{v.Value}); }
    void operator()(const TBcdValue &v) const {
      // A BCD that BcdToText cannot render becomes a decimal with empty text rather than an error.
      Target.emplace<TDecimal>(TDecimal{BcdToText(v).value_or(std::string())});
    }
    // A BLOB slot yields only its first block number as an integer, never the BLOB's bytes.
    void operator()(TBlobSlotValue v) const { Target.emplace<std::int64_t>(v.FirstBlock); }
  };
  DecodeFieldValue(shape, image, TSink{target});
}

TFieldValue VariantToEngineValue(const Variant &value, const TFieldDef &def) {
  // A null Variant maps to the empty field value before any type check, so null passes for every
  // encoding.
  if (VarIsNull(value)) {
    return {};
  }
  // Raises the dataset error naming the field; shared by each branch below that finds no engine
  // form for the value.
  const auto invalid = [&]() -> TFieldValue {
    DatabaseError(FormatDataSetMessage("Invalid value for field '%s'", def.Name()));
  };
  switch (FieldKindOf(def).Encoding) {
  case TValueEncoding::Date:
  case TValueEncoding::Time:
  case TValueEncoding::DateTime: {
    const auto *stamp = std::get_if<TDateTime>(&value);
    if (stamp == nullptr) {
      return invalid();
    }
    // The stored value is truncated to a whole number. Date fields keep the quotient by
    // MillisecondsPerDay and time fields the remainder. For example, three whole days plus 5000 ms
    // gives day 3 for a date field and 5000 for a time field.
    const auto whole = static_cast<std::int64_t>(stamp->Value);
    if (def.Type() == ftcDate) {
      return TDateValue{static_cast<std::int32_t>(whole / static_cast<std::int64_t>(MillisecondsPerDay))};
    }
    if (def.Type() == ftcTime) {
      return TTimeValue{static_cast<std::int32_t>(whole % static_cast<std::int64_t>(MillisecondsPerDay))};
    }
    // Any other code with a date-like encoding keeps the full, untruncated value.
    return TDateTimeValue{stamp->Value};
  }
  case TValueEncoding::Bcd: {
    const auto *decimal = std::get_if<TDecimal>(&value);
    // Only a TDecimal is accepted. Its text is parsed with the default precision and the field's
    // declared decimals, and a parse failure or any other Variant alternative raises.
    const std::optional<TBcdValue> bcd =
        decimal == nullptr ? std::nullopt : BcdFromText(decimal->Text, BcdDefaultPrecision, def.Decimals());
    if (!bcd) {
      return invalid();
    }
    return *bcd;
  }
  default:
    break;
  }
  // Every other encoding takes the Variant as it stands: a TDateTime is carried as a date-time
  // value and a TDecimal as its text.
  struct TVisitor {
    TFieldValue operator()(std::monostate) const { return {}; }
    TFieldValue operator()(bool v) const { return v; }
    TFieldValue operator()(std::int64_t v) const { return v; }
    TFieldValue operator()(double v) const { return v; }
    TFieldValue operator()(const std::string &v) const { return v; }
    TFieldValue operator()(const std::u16string &v) const { return v; }
    TFieldValue operator()(const TBytes &v) const { return v; }
    TFieldValue operator()(TDateTime v) const { return TDateTimeValue{v.Value}; }
    TFieldValue operator()(const TDecimal &v) const { return v.Text; }
  };
  return std::visit(TVisitor{}, value);
}

} // namespace nexora
