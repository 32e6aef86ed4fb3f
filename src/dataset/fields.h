#pragma once

#include <cstdint>
#include <memory>

#include "dataset/field.h"

namespace nexora {

// The typed fields. Each fixes its data type; the value forms follow VariantToNative.

class TStringField : public TField {
public:
  explicit TStringField(std::int32_t size = 20, TFieldDataType type = ftString) : TField(type, size) {}
};
class TFixedCharField : public TStringField {
public:
  explicit TFixedCharField(std::int32_t size = 20) : TStringField(size, ftFixedChar) {}
};
class TWideStringField : public TStringField {
public:
  explicit TWideStringField(std::int32_t size = 20) : TStringField(size, ftWideString) {}
};
class TGuidField : public TStringField {
public:
  explicit TGuidField(std::int32_t size = 38) : TStringField(size, ftGuid) {}
};

class TNumericField : public TField {
public:
  using TField::TField;
};
class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TFieldDataType type = ftInteger) : TNumericField(type, 0) {}
};
class TSmallintField : public TIntegerField {
public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
  TWordField() : TIntegerField(ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};
class TLargeintField : public TNumericField {
public:
  TLargeintField() : TNumericField(ftLargeint, 0) {}
};
class TFloatField : public TNumericField {
public:
  explicit TFloatField(TFieldDataType type = ftFloat) : TNumericField(type, 0) {}
};
class TCurrencyField : public TFloatField {
public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};
class TBCDField : public TNumericField {
public:
  explicit TBCDField(std::int32_t size = 4) : TNumericField(ftBCD, size) {}
};

class TBooleanField : public TField {
public:
  TBooleanField() : TField(ftBoolean, 0) {}
};

class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TFieldDataType type = ftDateTime) : TField(type, 0) {}
};
class TDateField : public TDateTimeField {
public:
  TDateField() : TDateTimeField(ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
  TTimeField() : TDateTimeField(ftTime) {}
};

class TBytesField : public TField {
public:
  explicit TBytesField(std::int32_t size = 16, TFieldDataType type = ftBytes) : TField(type, size) {}
};
class TVarBytesField : public TBytesField {
public:
  explicit TVarBytesField(std::int32_t size = 16) : TBytesField(size, ftVarBytes) {}
};

// A BLOB field reads and writes its whole value through a BLOB stream of its dataset.
class TBlobField : public TField {
public:
  explicit TBlobField(TFieldDataType type = ftBlob) : TField(type, 0) {}
  bool IsBlob() const override { return true; }
  // The byte length of the value (0 for null), from a read stream's size.
  std::int64_t BlobSize() const;
  // Bytes (memo: text); null when the value is empty.
  Variant Value() const override;
  void SetValue(const Variant &value) override;
};
class TMemoField : public TBlobField {
public:
  TMemoField() : TBlobField(ftMemo) {}
};
class TGraphicField : public TBlobField {
public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// A field object of the data type's class; nullptr for ftUnknown and the types without one.
std::unique_ptr<TField> CreateFieldOfType(TFieldDataType type, std::int32_t size);

} // namespace nexora
