#include "dataset/field.h"

#include "dataset/dataset.h"
#include "dataset/dataset_error.h"
#include "dataset/field_conversion.h"

namespace nexora {

TField::TField(TFieldDataType dataType, std::int32_t size) : dataType_(dataType), size_(size) {}

TDataSet &TField::CheckedDataSet() const {
  if (dataSet_ == nullptr) {
    DatabaseError(FormatMessage("Field '%s' has no dataset", fieldName_));
  }
  return *dataSet_;
}

Variant TField::Value() const {
  Variant value;
  if (!CheckedDataSet().GetFieldData(*this, value)) {
    return Variant{};
  }
  return value;
}

void TField::SetValue(const Variant &value) {
  TDataSet &dataSet = CheckedDataSet();
  dataSet.SetFieldData(*this, VariantToNative(value, dataType_, fieldName_));
  const TDataSetState state = dataSet.State();
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    dataSet.SetModified(true);
    dataSet.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(this));
  }
}

Variant TField::ValueInState(TDataSetState state) const { return CheckedDataSet().GetStateFieldValue(state, *this); }
Variant TField::OldValue() const { return ValueInState(dsOldValue); }
Variant TField::CurValue() const { return ValueInState(dsCurValue); }

std::string TField::AsString() const { return VariantToString(Value(), dataType_); }
std::int64_t TField::AsInteger() const { return VariantToInteger(Value(), fieldName_); }
double TField::AsFloat() const { return VariantToFloat(Value(), fieldName_); }
bool TField::AsBoolean() const { return VariantToBoolean(Value(), fieldName_); }
double TField::AsDateTime() const { return VariantToDateTime(Value(), fieldName_).Value; }

} // namespace nexora
