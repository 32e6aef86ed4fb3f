/*
 * Computes the MD5 record hash over the field area of an image. Without BLOB fields the image is
 * digested as it is. Otherwise only the eligible slots are copied into a zeroed scratch image, and
 * that copy is digested.
 */
#include "storage/record/record_hash.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "storage/record/field_catalogue.h"
#include "storage/record/record_layout.h"

namespace nexora {

namespace {

bool HasBlobFields(TFieldDefList fields) {
  return std::any_of(fields.begin(), fields.end(), [](const TFieldDef &def) { return FieldKindOf(def).Blob; });
}

} // namespace

TDigest ComputeRecordHash(TFieldDefList fields, std::span<const std::uint8_t> image) {
  if (image.size() < RecordFieldsOffset) {
    throw std::out_of_range("record image shorter than its header");
  }
  if (!HasBlobFields(fields)) {
    return DigestBytes(image.data() + RecordFieldsOffset, image.size() - RecordFieldsOffset);
  }
  std::vector<std::uint8_t> scratch(image.size(), 0);
  for (const TFieldDef &field : fields) {
    const TFieldDef *def = &field;
    // Slots placed below RecordFieldsOffset are skipped, as are BLOB fields and hidden fields.
    if (FieldKindOf(*def).Blob || def->Hidden() || def->RecordOffset() < RecordFieldsOffset) {
      continue;
    }
    const std::size_t offset = def->RecordOffset();
    // One indicator byte plus the value bytes.
    const std::size_t length = std::size_t{def->PhysicalSize()} + 1;
    // The test is written as a subtraction so that offset + length cannot overflow.
    if (offset > image.size() || length > image.size() - offset) {
      throw std::out_of_range("field " + def->Name() + " lies outside the record");
    }
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), length,
                scratch.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return DigestBytes(scratch.data() + RecordFieldsOffset, scratch.size() - RecordFieldsOffset);
}

void StoreRecordHash(TFieldDefList fields, std::span<std::uint8_t> image) {
  const TDigest digest = ComputeRecordHash(fields, image);
  // ComputeRecordHash has already raised for an image shorter than RecordFieldsOffset, so the 16
  // hash bytes from offset 9 fit. They lie before the digested area, so storing them leaves the
  // digest unchanged.
  std::copy(digest.begin(), digest.end(), image.begin() + RecordHashOffset);
}

} // namespace nexora
