/*
 * Lays out calculated field values in a fixed-size byte buffer for each field type, and reads them
 * back. FormOf folds the field data types into one storage form. CalcDataSize gives the bytes that
 * form needs, and StoreCalcValue and LoadCalcValue write and read the Variant in the same layout.
 * Text is zero-terminated, in 8- or 16-bit units. Integers, doubles and date-times take 8
 * little-endian bytes, a boolean one byte, and BCD is stored as its decimal text. Bytes may carry
 * a 2-byte length. Store and Load expect a buffer sized by CalcDataSize for the same type and
 * size.
 */
#include "dataset/calc_field_data.h"

#include <algorithm>
#include <cstring>

#include "dataset/dataset_error.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

// Every whole number, floating value and date-time takes 8 bytes, so small and unsigned integers
// are stored as int64.
constexpr std::size_t WholeSize = 8;
constexpr std::size_t VarBytesLengthSize = 2;

enum class TCalcForm : std::uint8_t { None, Text, WideText, Whole, Float, DateTime, Boolean, Decimal, Bytes, VarBytes };

// Types not listed map to None, which has size 0, stores nothing and loads an empty Variant.
TCalcForm FormOf(TFieldDataType type) {
  switch (type) {
  case ftString:
  case ftFixedChar:
  case ftGuid:
    return TCalcForm::Text;
  case ftWideString:
    return TCalcForm::WideText;
  case ftSmallint:
  case ftInteger:
  case ftWord:
  case ftAutoInc:
  case ftLargeint:
    return TCalcForm::Whole;
  case ftFloat:
  case ftCurrency:
    return TCalcForm::Float;
  case ftDate:
  case ftTime:
  case ftDateTime:
    return TCalcForm::DateTime;
  case ftBoolean:
    return TCalcForm::Boolean;
  case ftBCD:
    return TCalcForm::Decimal;
  case ftBytes:
    return TCalcForm::Bytes;
  case ftVarBytes:
    return TCalcForm::VarBytes;
  default:
    return TCalcForm::None;
  }
}

// Negative sizes count as 0, so a text field of size -1 still gets one byte for its terminator.
std::size_t FieldSize(std::int32_t size) { return static_cast<std::size_t>(std::max(size, 0)); }

// Copies at most room bytes of the source and zero-fills the rest of data.
template <typename TUnit> void StoreUnits(const std::basic_string<TUnit> &text, std::span<std::uint8_t> data) {
  std::fill(data.begin(), data.end(), 0);
  // One unit is kept for the terminator: 6 bytes of char16_t hold 3 units, so at most 2 characters
  // are stored.
  const std::size_t units = std::min(text.size(), data.size() / sizeof(TUnit) - 1);
  for (std::size_t i = 0; i < units; ++i) {
    StoreLittleEndian(data.data() + i * sizeof(TUnit), text[i]);
  }
}

template <typename TUnit> std::basic_string<TUnit> LoadUnits(std::span<const std::uint8_t> data) {
  std::basic_string<TUnit> text;
  // Reading stops at the first zero unit or at the end of data; a trailing partial unit is
  // ignored.
  for (std::size_t at = 0; at + sizeof(TUnit) <= data.size(); at += sizeof(TUnit)) {
    const TUnit unit = LoadLittleEndian<TUnit>(data.data() + at);
    if (unit == 0) {
      break;
    }
    text.push_back(unit);
  }
  return text;
}

} // namespace

std::size_t CalcDataSize(TFieldDataType type, std::int32_t size) {
  switch (FormOf(type)) {
  case TCalcForm::Text:
    // A string of size 20 needs 21 bytes; a wide string of size 20 needs 42.
    return FieldSize(size) + 1;
  case TCalcForm::WideText:
    return (FieldSize(size) + 1) * sizeof(char16_t);
  case TCalcForm::Whole:
  case TCalcForm::Float:
  case TCalcForm::DateTime:
    return WholeSize;
  case TCalcForm::Boolean:
    return 1;
  case TCalcForm::Decimal:
    return CalcDecimalTextSize;
  case TCalcForm::Bytes:
    return FieldSize(size);
  case TCalcForm::VarBytes:
    return VarBytesLengthSize + FieldSize(size);
  case TCalcForm::None:
    break;
  }
  return 0;
}

void StoreCalcValue(const TField &field, const Variant &value, std::span<std::uint8_t> data) {
  // Zeroing first leaves every unused byte and terminator zero, whatever the form.
  std::fill(data.begin(), data.end(), 0);
  switch (FormOf(field.DataType())) {
  case TCalcForm::Text:
    // The value must hold the alternative that matches the form; otherwise std::get throws
    // std::bad_variant_access.
    StoreUnits(std::get<std::string>(value), data);
    break;
  case TCalcForm::WideText:
    StoreUnits(std::get<std::u16string>(value), data);
    break;
  case TCalcForm::Whole:
    StoreLittleEndian(data.data(), std::get<std::int64_t>(value));
    break;
  case TCalcForm::Float:
    StoreLittleEndian(data.data(), std::get<double>(value));
    break;
  case TCalcForm::DateTime:
    StoreLittleEndian(data.data(), std::get<TDateTime>(value).Value);
    break;
  case TCalcForm::Boolean:
    data[0] = std::get<bool>(value) ? 1 : 0;
    break;
  case TCalcForm::Decimal: {
    const std::string &text = std::get<TDecimal>(value).Text;
    // The decimal text needs room for its terminator, so a text as long as the buffer is reported
    // through DatabaseError.
    if (text.size() >= data.size()) {
      DatabaseError(FormatDataSetMessage(FormatDataSetMessage(SFieldTypeMismatch, field.FieldName()), text));
    }
    StoreUnits(text, data);
    break;
  }
  case TCalcForm::Bytes:
  case TCalcForm::VarBytes: {
    const TBytes &bytes = std::get<TBytes>(value);
    const bool var = FormOf(field.DataType()) == TCalcForm::VarBytes;
    const std::size_t header = var ? VarBytesLengthSize : 0;
    // Extra bytes are cut off. Example: VarBytes of size 5 has 7 bytes of data; given 9 bytes, 5
    // are stored and the prefix holds 5.
    const std::size_t count = std::min(bytes.size(), data.size() - header);
    if (var) {
      StoreLittleEndian(data.data(), static_cast<std::uint16_t>(count));
    }
    std::copy_n(bytes.begin(), count, data.begin() + static_cast<std::ptrdiff_t>(header));
    break;
  }
  case TCalcForm::None:
    break;
  }
}

Variant LoadCalcValue(const TField &field, std::span<const std::uint8_t> data) {
  switch (FormOf(field.DataType())) {
  case TCalcForm::Text:
    return LoadUnits<char>(data);
  case TCalcForm::WideText:
    return LoadUnits<char16_t>(data);
  case TCalcForm::Whole:
    return LoadLittleEndian<std::int64_t>(data.data());
  case TCalcForm::Float:
    return LoadLittleEndian<double>(data.data());
  case TCalcForm::DateTime:
    return TDateTime{LoadLittleEndian<double>(data.data())};
  case TCalcForm::Boolean:
    return data[0] != 0;
  case TCalcForm::Decimal:
    return TDecimal{LoadUnits<char>(data)};
  case TCalcForm::Bytes:
    // Fixed bytes are loaded whole, zero fill included.
    return TBytes(data.begin(), data.end());
  case TCalcForm::VarBytes: {
    // The stored length is capped at the room after the prefix, so a larger prefix cannot read
    // past data.
    const std::size_t count =
        std::min<std::size_t>(LoadLittleEndian<std::uint16_t>(data.data()), data.size() - VarBytesLengthSize);
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(VarBytesLengthSize);
    return TBytes(first, first + static_cast<std::ptrdiff_t>(count));
  }
  case TCalcForm::None:
    break;
  }
  return Variant{};
}

} // namespace nexora
