// Calculated fields in the calculated-fields part of the record buffers.
#include <algorithm>

#include "components/nexora_dataset.h"
#include "dataset/calc_field_data.h"

namespace nexora {

// A field's calculated slot begins recordSize_ plus its CalcOffset bytes into the record buffer.
// It is one flag byte followed by CalcDataSize data bytes. For example, with recordSize_ 100 and
// CalcOffset 8, the slot starts at byte 108.
std::span<std::uint8_t> TNEXORADataSet::CalcData(std::span<std::uint8_t> buffer, const TField &field) const {
  return buffer.subspan(recordSize_ + field.CalcOffset(), 1 + CalcDataSize(field.DataType(), field.Size()));
}

void TNEXORADataSet::ClearCalcFields(std::span<std::uint8_t> buffer) {
  // Zeroing the whole calculated area clears every flag byte, so each calculated field then reads
  // as having no data.
  std::fill_n(buffer.begin() + recordSize_, CalcFieldsSize(), 0);
}

bool TNEXORADataSet::GetFieldData(const TField &field, Variant &value) {
  if (!field.Calculated()) {
    return TNEXORABaseDataSet::GetFieldData(field, value);
  }
  switch (State()) {
  case dsBrowse:
  case dsEdit:
  case dsInsert:
  case dsCalcFields:
  case dsBlockRead:
    break;
  default:
    return false;
  }
  std::span<std::uint8_t> buffer;
  if (!GetStateBuffer(buffer)) {
    return false;
  }
  const std::span<std::uint8_t> data = CalcData(buffer, field);
  // A zero flag byte means null, so no value is loaded.
  if (data[0] == 0) {
    return false;
  }
  value = LoadCalcValue(field, data.subspan(1));
  return true;
}

void TNEXORADataSet::SetCalcFieldData(const TField &field, const Variant &value) {
  std::span<std::uint8_t> buffer;
  if (!GetStateBuffer(buffer)) {
    return;
  }
  const std::span<std::uint8_t> data = CalcData(buffer, field);
  // The flag is written first. A null value then zeroes the data bytes, so no stale value bytes
  // remain in the slot.
  data[0] = VarIsNull(value) ? 0 : 1;
  if (!VarIsNull(value)) {
    StoreCalcValue(field, value, data.subspan(1));
  } else {
    std::fill(data.begin() + 1, data.end(), 0);
  }
}

} // namespace nexora
