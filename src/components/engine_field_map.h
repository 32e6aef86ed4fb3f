#pragma once

#include <cstdint>
#include <span>

#include "dataset/data_types.h"
#include "storage/record/field_def.h"
#include "storage/record/field_shape.h"
#include "storage/record/field_value.h"

namespace nexora {

// The dataset type and size under which an engine field is presented: string kinds with
// the engine's declared size, BCD with its decimals, every other kind size 0; ftUnknown
// for codes no dataset type stands for (0, 14, 16, 17, 24 and above).
struct TDatasetFieldType {
  TFieldDataType DataType = ftUnknown;
  std::int32_t Size = 0;
};
TDatasetFieldType DatasetFieldTypeOf(const TFieldDef &def);

// A field's value in a whole record image decoded straight into a field value (null for
// a null slot), and a field value as an engine value (for the field's engine definition).
// Dates, times and date-times become TDateTime; BCD its decimal text. Pure functions;
// ReadEngineValue raises as DecodeFieldValue (field_decoding.h).
void ReadEngineValue(const TFieldShape &shape, std::span<const std::uint8_t> image, Variant &target);
// EDatabaseError "Invalid value for field '%s'" when the value has no engine form.
TFieldValue VariantToEngineValue(const Variant &value, const TFieldDef &def);

} // namespace nexora
