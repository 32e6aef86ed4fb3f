#pragma once

#include <cstdint>
#include <span>

#include "crypto/md5.h"
#include "storage/record/field_def.h"
#include "storage/record/field_value.h"
#include "storage/record/record_hash.h"

namespace nexora {

// What a BLOB slot refers to: the first block of the value's chain in the BLOB file (0 no
// blocks; negative: a value a cursor holds open in memory) and the value's BLOB ID.
struct TBlobReference {
  std::int32_t FirstBlock = 0;
  std::int32_t BlobID = 0;
  auto operator<=>(const TBlobReference &) const = default;
};

// A read-only typed view of one record image (layout in record_layout.h) with the user
// field definitions of its table. Owns neither: image and definitions must outlive the
// view, and the image must be the whole record. Field lookup by number knows the system
// fields -1 (RecordID) and -2 (RecordHash). A number that names no field raises
// std::out_of_range, and so does a slot that does not lie inside the image (a damaged
// definition), never touching memory outside it. Values are decoded by ReadFieldValue.
// Cheap to make (two spans); any thread, one image per thread.
class TRecordView {
public:
  TRecordView(TFieldDefList fields, std::span<const std::uint8_t> image);

  std::span<const std::uint8_t> Image() const { return image_; }
  TFieldDefList Fields() const { return fields_; }

  std::uint8_t Status() const;
  // Status 1; every other status counts as a live record.
  bool Deleted() const;
  // Bytes 1 to 4: the next deleted record of the free chain, or in memory a live record's
  // own physical number.
  std::int32_t ChainWord() const;
  std::int32_t RecordID() const;
  TDigest RecordHash() const;
  bool SameRecordHash(const TRecordView &other) const;

  // The definition of field `number`: 1 to F, or a system field.
  const TFieldDef &Field(std::int16_t number) const;
  // Whether the slot's indicator says null (system fields are never null).
  bool IsNull(const TFieldDef &def) const;
  TFieldValue Value(const TFieldDef &def) const;
  TFieldValue Value(std::int16_t number) const { return Value(Field(number)); }
  // The reference in a BLOB field's slot; std::invalid_argument for another kind.
  TBlobReference BlobReference(const TFieldDef &def) const;
  TBlobReference BlobReference(std::int16_t number) const { return BlobReference(Field(number)); }

protected:
  TFieldDefList fields_;

private:
  std::span<const std::uint8_t> image_;
};

// The writable view: the same reads, and writes into the caller's image. Writes change the
// image only; marking a cached record dirty is the owner's business.
class TRecordEditor : public TRecordView {
public:
  TRecordEditor(TFieldDefList fields, std::span<std::uint8_t> image);

  std::span<std::uint8_t> MutableImage() const { return image_; }

  void SetStatus(std::uint8_t status) const;
  void SetChainWord(std::int32_t word) const;
  void SetRecordID(std::int32_t recordID) const;
  void SetRecordHash(const TDigest &hash) const;
  // Computes the record hash of the image (ComputeRecordHash) and stores it.
  void StoreRecordHash() const;
  // Stores a typed value through WriteFieldValue (its errors), with the table's locale.
  void SetValue(const TFieldDef &def, const TFieldValue &value, std::uint32_t localeId) const;
  // Stores a BLOB reference; the indicator is 1 unless the first block is 0.
  void SetBlobReference(const TFieldDef &def, const TBlobReference &reference) const;
  // Stores a cursor's handle of an open value in the first-block bytes, leaving the BLOB
  // ID; the indicator is 1 unless the open value is empty.
  void SetBlobHandle(const TFieldDef &def, std::int32_t handle, bool empty) const;
  // Copies the whole slot of `def` (indicator and value bytes) from another image of the
  // same table.
  void CopySlot(const TFieldDef &def, const TRecordView &from) const;

private:
  std::span<std::uint8_t> image_;
};

} // namespace nexora
