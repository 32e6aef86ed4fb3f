/*
 * Routes a field's reads and writes through its dataset: values written are first converted to the
 * alternative the field's data type stores, and the typed getters convert the value read.
 */
#include "dataset/field.h"

#include "dataset/dataset_error.h"
#include "dataset/field_conversion.h"
#include "dataset/field_owner.h"

namespace nexora {

TField::TField(TFieldDataType dataType, std::int32_t size) : dataType_(dataType), size_(size) {}

TFieldOwner &TField::CheckedDataSet() const {
  if (dataSet_ == nullptr) {
    DatabaseError(FormatDataSetMessage("Field '%s' has no dataset", fieldName_));
  }
  return *dataSet_;
}

Variant TField::Value() const {
  Variant value;
  // A false return means no data, so whatever ReadFieldData left in value is replaced by null.
  if (!CheckedDataSet().ReadFieldData(*this, value)) {
    value = Variant{};
  }
  return value;
}

void TField::SetValue(const Variant &value) {
  // The conversion happens first, so a value that does not fit raises before the dataset sees it.
  CheckedDataSet().WriteFieldData(*this, VariantToNative(value, dataType_, fieldName_));
}

// Reads the value with the dataset answering as in the given state.
Variant TField::ValueInState(TDataSetState state) const { return CheckedDataSet().StateFieldValue(state, *this); }
Variant TField::OldValue() const { return ValueInState(dsOldValue); }
Variant TField::CurValue() const { return ValueInState(dsCurValue); }
void TField::SetNewValue(const Variant &value) {
  CheckedDataSet().WriteStateFieldValue(dsNewValue, *this, VariantToNative(value, dataType_, fieldName_));
}

std::string TField::AsString() const { return VariantToString(Value(), dataType_); }
std::int64_t TField::AsInteger() const { return VariantToInteger(Value(), fieldName_); }
double TField::AsFloat() const { return VariantToFloat(Value(), fieldName_); }
bool TField::AsBoolean() const { return VariantToBoolean(Value(), fieldName_); }
double TField::AsDateTime() const { return VariantToDateTime(Value(), fieldName_).Value; }

} // namespace nexora
