/*
 * Reads and edits one record image. TRecordView checks at construction that the span holds the
 * header and then reads header words, field values and BLOB references. TRecordEditor keeps a
 * writable span of the same bytes for the setters. Field slots are found through FieldSlot, which
 * checks each slot against the span on every access. BLOB slots go through BlobSlot, which rejects
 * fields that are not BLOB fields and system fields.
 */
#include "storage/record/record_view.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "storage/record/system_fields.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

std::span<const std::uint8_t> CheckedImage(std::span<const std::uint8_t> image) {
  // Only the header is checked here; each field slot is checked when it is read or written.
  if (image.size() < RecordFieldsOffset) {
    throw std::out_of_range("record image shorter than its header");
  }
  return image;
}

// A BLOB field's slot: the indicator, then first block and BLOB ID.
constexpr std::size_t BlobSlotValueOffset = 1;

template <typename Byte> std::span<Byte> BlobSlot(const TFieldDef &def, std::span<Byte> image) {
  // Number is read as a signed 16-bit value, so the negative system field numbers are rejected
  // along with fields that are not BLOB fields.
  if (!FieldKindOf(def).Blob || static_cast<std::int16_t>(def.Number()) < 0) {
    throw std::invalid_argument("field " + def.Name() + " is not a BLOB field");
  }
  return FieldSlot(def, image);
}

} // namespace

TRecordView::TRecordView(TFieldDefList fields, std::span<const std::uint8_t> image)
    : fields_(fields), image_(CheckedImage(image)) {}

std::uint8_t TRecordView::Status() const { return image_[RecordStatusOffset]; }

bool TRecordView::Deleted() const { return Status() == RecordStatusDeleted; }

std::int32_t TRecordView::ChainWord() const {
  return LoadLittleEndian<std::int32_t>(image_.data() + RecordChainOffset);
}

std::int32_t TRecordView::RecordID() const { return LoadLittleEndian<std::int32_t>(image_.data() + RecordIDOffset); }

TDigest TRecordView::RecordHash() const {
  TDigest hash;
  std::copy_n(image_.begin() + RecordHashOffset, RecordHashSize, hash.begin());
  return hash;
}

bool TRecordView::SameRecordHash(const TRecordView &other) const {
  // Only the 16 hash bytes are compared; both images hold them because each view checked its
  // header size at construction.
  return std::equal(image_.begin() + RecordHashOffset, image_.begin() + RecordHashOffset + RecordHashSize,
                    other.image_.begin() + RecordHashOffset);
}

const TFieldDef &TRecordView::Field(std::int16_t number) const {
  if (number == RecordIDFieldNumber) {
    return RecordIDFieldDef();
  }
  if (number == RecordHashFieldNumber) {
    return RecordHashFieldDef();
  }
  // With three fields, numbers 0 and 4 raise, while number 2 gives fields_[1].
  if (number < 1 || static_cast<std::size_t>(number) > fields_.size()) {
    throw std::out_of_range("no field number " + std::to_string(number));
  }
  return fields_[static_cast<std::size_t>(number - 1)];
}

bool TRecordView::IsNull(const TFieldDef &def) const {
  // System fields have no indicator byte and are never null.
  if (static_cast<std::int16_t>(def.Number()) < 0) {
    return false;
  }
  return FieldSlot(def, image_)[0] == FieldIndicatorNull;
}

TFieldValue TRecordView::Value(const TFieldDef &def) const { return ReadFieldValue(def, image_); }

TBlobReference TRecordView::BlobReference(const TFieldDef &def) const {
  // The value bytes start after the indicator: the first-block word at 0, then the BLOB ID at 4.
  const std::uint8_t *value = BlobSlot(def, image_).data() + BlobSlotValueOffset;
  return {LoadLittleEndian<std::int32_t>(value + BlobSlotFirstBlockOffset),
          LoadLittleEndian<std::int32_t>(value + BlobSlotBlobIDOffset)};
}

TRecordEditor::TRecordEditor(TFieldDefList fields, std::span<std::uint8_t> image)
    : TRecordView(fields, image), image_(image) {}

void TRecordEditor::SetStatus(std::uint8_t status) const { image_[RecordStatusOffset] = status; }

void TRecordEditor::SetChainWord(std::int32_t word) const {
  StoreLittleEndian(image_.data() + RecordChainOffset, word);
}

void TRecordEditor::SetRecordID(std::int32_t recordID) const {
  StoreLittleEndian(image_.data() + RecordIDOffset, recordID);
}

void TRecordEditor::SetRecordHash(const TDigest &hash) const {
  std::copy(hash.begin(), hash.end(), image_.begin() + RecordHashOffset);
}

// Uses the field list given at construction. With an empty list, as TRecord passes, no field
// counts as a BLOB field and the whole field area is digested.
void TRecordEditor::StoreRecordHash() const { nexora::StoreRecordHash(fields_, image_); }

void TRecordEditor::SetValue(const TFieldDef &def, const TFieldValue &value, std::uint32_t localeId) const {
  WriteFieldValue(def, image_, value, localeId);
}

void TRecordEditor::SetBlobReference(const TFieldDef &def, const TBlobReference &reference) const {
  const auto slot = BlobSlot(def, image_);
  StoreLittleEndian(slot.data() + BlobSlotValueOffset + BlobSlotFirstBlockOffset, reference.FirstBlock);
  StoreLittleEndian(slot.data() + BlobSlotValueOffset + BlobSlotBlobIDOffset, reference.BlobID);
  // The indicator follows the first block: 0 means null. A nonzero word, including a negative one,
  // means a value.
  slot[0] = reference.FirstBlock != 0 ? FieldIndicatorValue : FieldIndicatorNull;
}

void TRecordEditor::SetBlobHandle(const TFieldDef &def, std::int32_t handle, bool empty) const {
  const auto slot = BlobSlot(def, image_);
  // Only the first-block word is written, so the BLOB ID stays as it was. The indicator comes from
  // `empty`, not from the handle.
  StoreLittleEndian(slot.data() + BlobSlotValueOffset + BlobSlotFirstBlockOffset, handle);
  slot[0] = empty ? FieldIndicatorNull : FieldIndicatorValue;
}

void TRecordEditor::CopySlot(const TFieldDef &def, const TRecordView &from) const {
  // The whole slot is copied, indicator included. Both images must place the field at the same
  // offset, and FieldSlot checks each image separately.
  const auto source = FieldSlot(def, from.Image());
  std::copy(source.begin(), source.end(), FieldSlot(def, image_).begin());
}

} // namespace nexora
