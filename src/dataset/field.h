#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataset/data_types.h"

namespace nexora {

class TFieldOwner;

// One field of a dataset: its name, type and labels, and its value in the dataset's
// current state, read and written through the dataset (TFieldOwner). Owned by its dataset once attached (SetDataSet);
// the dataset's thread. Reading or writing without a dataset raises EDatabaseError; conversions that do not fit raise
// EDatabaseError (field_conversion.h).
class TField {
public:
  TField(TFieldDataType dataType, std::int32_t size);
  virtual ~TField() = default;
  TField(const TField &) = delete;
  TField &operator=(const TField &) = delete;

  const std::string &FieldName() const { return fieldName_; }
  void SetFieldName(std::string value) { fieldName_ = std::move(value); }
  TFieldDataType DataType() const { return dataType_; }
  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t value) { size_ = value; }
  // The dataset's number for the field (the engine field number); below 1 for calculated.
  std::int32_t FieldNo() const { return fieldNo_; }
  void SetFieldNo(std::int32_t value) { fieldNo_ = value; }
  TFieldSource FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldSource value) { fieldKind_ = value; }
  // Where a calculated field's has-value byte lies in the calculated-fields part of a
  // record buffer (its data follows it); set when the dataset opens.
  std::size_t CalcOffset() const { return calcOffset_; }
  void SetCalcOffset(std::size_t value) { calcOffset_ = value; }
  bool Calculated() const { return fieldKind_ == fkCalculated || fieldKind_ == fkLookup; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // The label shown for the field; the field name unless set.
  const std::string &DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string value) { displayLabel_ = std::move(value); }
  const std::string &DisplayName() const { return DisplayLabel(); }
  const std::string &Origin() const { return origin_; }
  void SetOrigin(std::string value) { origin_ = std::move(value); }
  // Whether the field was changed through a BLOB stream during the current edit.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  virtual bool IsBlob() const { return false; }

  TFieldOwner *DataSet() const { return dataSet_; }
  // Binds the field to the dataset that owns it (TDataSet::AddField does), or unbinds it.
  void SetDataSet(TFieldOwner *dataSet) { dataSet_ = dataSet; }

  // The value in the dataset's current state; null when there is none.
  virtual Variant Value() const;
  virtual void SetValue(const Variant &value);
  bool IsNull() const { return VarIsNull(Value()); }
  void Clear() { SetValue(Variant{}); }
  // The value as the record was when the edit began, and as it is in the table now.
  Variant OldValue() const;
  Variant CurValue() const;
  // Writes the value through the new-value state (no field-change event).
  void SetNewValue(const Variant &value);

  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  double AsDateTime() const;
  void SetAsString(const std::string &value) { SetValue(value); }
  void SetAsInteger(std::int64_t value) { SetValue(value); }
  void SetAsFloat(double value) { SetValue(value); }
  void SetAsBoolean(bool value) { SetValue(value); }
  void SetAsDateTime(double value) { SetValue(TDateTime{value}); }

protected:
  TFieldOwner &CheckedDataSet() const;
  Variant ValueInState(TDataSetState state) const;

private:
  std::string fieldName_;
  TFieldDataType dataType_;
  std::int32_t size_;
  std::int32_t fieldNo_ = 0;
  TFieldSource fieldKind_ = fkData;
  std::size_t calcOffset_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool modified_ = false;
  std::string displayLabel_;
  std::string origin_;
  TFieldOwner *dataSet_ = nullptr;
};

} // namespace nexora
