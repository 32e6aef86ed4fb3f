/*
 * The BLOB fields' value access and the factory that turns a data type into its field object. A
 * BLOB field keeps no value of its own: each call asks the owning dataset, through CheckedDataSet,
 * for a new BLOB stream and reads or writes the whole value through it. The stream is freed when
 * the call returns. CreateFieldOfType picks the field class for each data type and passes the size
 * only to the classes that take one.
 */
#include "dataset/fields.h"

#include "dataset/field_conversion.h"
#include "dataset/field_owner.h"

namespace nexora {

std::int64_t TBlobField::BlobSize() const {
  // The owner's CreateBlobStream takes a non-const field, hence the const_cast; a read stream only
  // measures here.
  std::unique_ptr<TStream> stream = CheckedDataSet().CreateBlobStream(const_cast<TBlobField &>(*this), bmRead);
  return stream->Size();
}

Variant TBlobField::Value() const {
  std::unique_ptr<TStream> stream = CheckedDataSet().CreateBlobStream(const_cast<TBlobField &>(*this), bmRead);
  const std::int64_t size = stream->Size();
  // An empty value reads as null, not as zero bytes or "".
  if (size <= 0) {
    return Variant{};
  }
  TBytes bytes(static_cast<std::size_t>(size));
  // Shrinks to the count Read reports, so a short read leaves no trailing zero bytes: a size of 10
  // with 7 bytes read gives 7 bytes.
  bytes.resize(static_cast<std::size_t>(stream->Read(bytes.data(), static_cast<std::int32_t>(size))));
  if (DataType() == ftMemo) {
    return std::string(bytes.begin(), bytes.end());
  }
  return bytes;
}

void TBlobField::SetValue(const Variant &value) {
  // A null skips conversion; then neither alternative below matches, bytes stays empty, and a
  // zero-length value is written, which Value reads back as null.
  const Variant native = VarIsNull(value) ? value : VariantToNative(value, DataType(), FieldName());
  TBytes bytes;
  if (const auto *text = std::get_if<std::string>(&native)) {
    bytes.assign(text->begin(), text->end());
  } else if (const auto *data = std::get_if<TBytes>(&native)) {
    bytes = *data;
  }
  // Opened after the conversion, so a value that cannot convert raises before any write stream
  // exists.
  std::unique_ptr<TStream> stream = CheckedDataSet().CreateBlobStream(*this, bmWrite);
  stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Only the string, BCD and byte types use size; every other listed type has a fixed form, and any
// unlisted type gives nullptr.
std::unique_ptr<TField> CreateFieldOfType(TFieldDataType type, std::int32_t size) {
  switch (type) {
  case ftString:
    return std::make_unique<TStringField>(size);
  case ftFixedChar:
    return std::make_unique<TFixedCharField>(size);
  case ftWideString:
    return std::make_unique<TWideStringField>(size);
  case ftGuid:
    return std::make_unique<TGuidField>(size);
  case ftSmallint:
    return std::make_unique<TSmallintField>();
  case ftInteger:
    return std::make_unique<TIntegerField>();
  case ftWord:
    return std::make_unique<TWordField>();
  case ftAutoInc:
    return std::make_unique<TAutoIncField>();
  case ftLargeint:
    return std::make_unique<TLargeintField>();
  case ftBoolean:
    return std::make_unique<TBooleanField>();
  case ftFloat:
    return std::make_unique<TFloatField>();
  case ftCurrency:
    return std::make_unique<TCurrencyField>();
  case ftBCD:
    return std::make_unique<TBCDField>(size);
  case ftDate:
    return std::make_unique<TDateField>();
  case ftTime:
    return std::make_unique<TTimeField>();
  case ftDateTime:
    return std::make_unique<TDateTimeField>();
  case ftBytes:
    return std::make_unique<TBytesField>(size);
  case ftVarBytes:
    return std::make_unique<TVarBytesField>(size);
  case ftBlob:
    return std::make_unique<TBlobField>();
  case ftMemo:
    return std::make_unique<TMemoField>();
  case ftGraphic:
    return std::make_unique<TGraphicField>();
  default:
    return nullptr;
  }
}

} // namespace nexora
