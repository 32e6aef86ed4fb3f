#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dataset/data_types.h"
#include "dataset/field.h"

namespace nexora {

// The fixed-size form in which a calculated field's value lies in the calculated-fields
// part of a record buffer. Texts take the field's size and a terminating zero (wide texts
// in 16-bit units), whole numbers 8 bytes, floats, currencies and date-times a double,
// booleans 1 byte, decimals their text in CalcDecimalTextSize bytes, bytes their size
// (variable bytes a 16-bit length before them). Pure functions; any thread.

inline constexpr std::size_t CalcDecimalTextSize = 64;

// The bytes a calculated field of this data type and size needs; 0 for a type that cannot
// be calculated (BLOBs and the structured types).
std::size_t CalcDataSize(TFieldDataType type, std::int32_t size);
// Writes a value in the field's native form (VariantToNative) into data (CalcDataSize
// bytes); texts and bytes longer than the field are cut to its size. A decimal whose text
// does not fit raises EDatabaseError.
void StoreCalcValue(const TField &field, const Variant &value, std::span<std::uint8_t> data);
// The value written by StoreCalcValue.
Variant LoadCalcValue(const TField &field, std::span<const std::uint8_t> data);

} // namespace nexora
