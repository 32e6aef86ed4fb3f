#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "storage/record/field_shape.h"
#include "storage/record/field_value.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

// Decodes a field's value from the whole record image and hands it to `sink`, called
// exactly once: with std::monostate for a null slot or a definition with no place in the
// record, else with the value as the alternative of TFieldValue its encoding reads as
// (field_value.h), except that a text arrives as a std::string_view into the image (up
// to its first zero byte). Returns what the sink returns; every call of the sink must
// return the same type. Raises as ShapeSlot (field_shape.h) before calling the sink.
//
// The one decoder of stored values: ReadFieldValue builds a TFieldValue with it, and a
// reader that wants the value in another form passes a sink that builds that form, with
// no TFieldValue between.
template <typename TSink>
decltype(auto) DecodeFieldValue(const TFieldShape &shape, std::span<const std::uint8_t> image, TSink &&sink) {
  if (!shape.Placed) {
    return sink(std::monostate{});
  }
  const std::span<const std::uint8_t> slot = ShapeSlot(shape, image);
  if (!shape.System && slot[0] == FieldIndicatorNull) {
    return sink(std::monostate{});
  }
  // A system field's slot is its value bytes; a user field's follow the indicator.
  const std::uint8_t *bytes = shape.System ? slot.data() : slot.data() + 1;
  const std::size_t size = shape.ValueSize;
  switch (shape.Encoding) {
  case TValueEncoding::WideText: {
    std::u16string text;
    for (std::size_t i = 0; 2 * i + 1 < size; ++i) {
      const auto unit = LoadLittleEndian<char16_t>(bytes + 2 * i);
      if (unit == 0) {
        break;
      }
      text += unit;
    }
    return sink(std::move(text));
  }
  case TValueEncoding::Text: {
    const auto *text = reinterpret_cast<const char *>(bytes);
    return sink(std::string_view(text, ::strnlen(text, size)));
  }
  case TValueEncoding::Date:
    return sink(TDateValue{LoadLittleEndian<std::int32_t>(bytes)});
  case TValueEncoding::Time:
    return sink(TTimeValue{LoadLittleEndian<std::int32_t>(bytes)});
  case TValueEncoding::DateTime:
    return sink(TDateTimeValue{LoadLittleEndian<double>(bytes)});
  case TValueEncoding::BlobReference:
    return sink(TBlobSlotValue{LoadLittleEndian<std::int32_t>(bytes)});
  case TValueEncoding::Boolean:
    return sink(LoadLittleEndian<std::uint16_t>(bytes) != 0);
  case TValueEncoding::Int16:
    return sink(std::int64_t{LoadLittleEndian<std::int16_t>(bytes)});
  case TValueEncoding::UInt16:
    return sink(std::int64_t{LoadLittleEndian<std::uint16_t>(bytes)});
  case TValueEncoding::Int32:
    return sink(std::int64_t{LoadLittleEndian<std::int32_t>(bytes)});
  case TValueEncoding::Int64:
    return sink(LoadLittleEndian<std::int64_t>(bytes));
  case TValueEncoding::Double:
    return sink(LoadLittleEndian<double>(bytes));
  case TValueEncoding::Bcd: {
    TBcdValue bcd;
    std::memcpy(bcd.Bytes.data(), bytes, std::min(BcdSize, size));
    return sink(std::move(bcd));
  }
  case TValueEncoding::VarBytes: {
    if (size < VarBytesLengthSize) {
      return sink(TByteString{});
    }
    // A damaged length is clamped to the slot.
    const std::size_t length = std::min<std::size_t>(LoadLittleEndian<std::uint16_t>(bytes), size - VarBytesLengthSize);
    return sink(TByteString(bytes + VarBytesLengthSize, bytes + VarBytesLengthSize + length));
  }
  case TValueEncoding::Bytes:
    break;
  }
  return sink(TByteString(bytes, bytes + size));
}

} // namespace nexora
