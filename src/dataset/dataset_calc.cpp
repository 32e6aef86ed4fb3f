// Calculated fields: the calculated-fields part of the record buffers and its computation.
#include "dataset/calc_field_data.h"
#include "dataset/dataset.h"
#include "dataset/dataset_error.h"

namespace nexora {

// Packs each calculated field as a has-value byte plus CalcDataSize bytes, in field order: data
// sizes 4 and 8 give offsets 0 and 5 and a total of 14. A size of 0 raises.
void TDataSet::LayOutCalcFields() {
  calcFieldsSize_ = 0;
  for (const auto &field : fields_) {
    if (!field->Calculated()) {
      continue;
    }
    const std::size_t size = CalcDataSize(field->DataType(), field->Size());
    if (size == 0) {
      Error(FormatDataSetMessage(SFieldNotCalculable, field->FieldName()));
    }
    field->SetCalcOffset(calcFieldsSize_);
    calcFieldsSize_ += 1 + size;
  }
}

// With no calculated fields nothing runs; otherwise OnCalcFields fills the cleared buffer under a
// temporary dsCalcFields state.
void TDataSet::GetCalcFields(std::span<std::uint8_t> buffer) {
  if (calcFieldsSize_ == 0) {
    return;
  }
  TTempState calculating(*this, dsCalcFields);
  calcBuffer_ = buffer;
  ClearCalcFields(buffer);
  Fire(OnCalcFields);
}

} // namespace nexora
