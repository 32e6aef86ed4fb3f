/*
 * Checks the index header and the loaded definitions for consistency and raises
 * NEXORA_HEADERCORRUPT with a text naming the first problem found. VerifyStructure checks the
 * free-list head and the primary definition, then the names of the secondaries. It then runs
 * VerifyDefinition on slots 0 to SecondaryCount() and VerifyTextIndexDefinition on slot 31.
 */
#include <string>

#include "storage/index/index_file.h"
#include "support/short_text.h"

namespace nexora {

void TIndexFile::RaiseStructure(const std::string &detail) const {
  Engine().RaiseError(NEXORA_HEADERCORRUPT,
                      {.DatabaseName = GetErrorDatabaseName(), .TableName = GetErrorName(), .Detail = detail});
}

void TIndexFile::VerifyStructure() {
  const std::int32_t head = FreePageHead();
  // The next page number is the page count + 1, so it cannot be below 1; a free head of 0 means
  // the free list is empty.
  if (NextPageNumber() < 1 || (head != 0 && !IsValidPage(head))) {
    RaiseStructure("Invalid free index page pointer");
  }
  const TIndexDef &primary = defs_[PrimaryIndexSlot];
  // The primary must be unnamed and unique and must have a first field; the record-ID default
  // passes.
  if (primary.NameLength() != 0 || !primary.Unique() || primary.FieldNumber(0) == 0) {
    RaiseStructure("Invalid primary index definition");
  }
  const std::int32_t count = SecondaryCount();
  for (std::int32_t slot = 1; slot <= count; ++slot) {
    const TIndexDef &def = defs_[static_cast<std::size_t>(slot)];
    const std::string name = def.Name();
    if (!ValidIndexNameStart(name)) {
      RaiseStructure("Invalid index name for index " + name);
    }
    if (def.NameLength() > TIndexDef::MaxNameLength) {
      RaiseStructure("Invalid index name (too long) for index " + name);
    }
    // Every pair of secondaries is compared after trimming, so a duplicate pair is reported at the
    // first of its two slots.
    for (std::int32_t other = 1; other <= count; ++other) {
      if (other != slot && SameText(TrimText(defs_[static_cast<std::size_t>(other)].Name()), TrimText(name))) {
        RaiseStructure("Duplicate index name for index " + name);
      }
    }
  }
  for (std::int32_t slot = 0; slot <= count; ++slot) {
    VerifyDefinition(slot);
  }
  VerifyTextIndexDefinition();
}

// Checks one used definition: a field count from 1 to 128, existing non-blob fields, compression
// no higher than icFull, and a fields length from 1 to the page size's limit. The length checked
// is the fields part only; unlike CheckNewKey, it does not add the 4 bytes of a non-unique key.
// Root pointers other than 0 must name valid pages.
void TIndexFile::VerifyDefinition(std::int32_t slot) const {
  const TIndexDef &def = defs_[static_cast<std::size_t>(slot)];
  const std::string name = slot == PrimaryIndexSlot ? std::string(PrimaryIndexErrorName) : def.Name();
  const std::int32_t fieldCount = def.FieldCount();
  if (fieldCount < 1 || fieldCount > MaxKeyFields) {
    RaiseStructure("Invalid key field count of " + std::to_string(fieldCount) + " for index " + name);
  }
  for (std::int32_t i = 0; i < fieldCount; ++i) {
    const std::int16_t number = def.FieldNumber(static_cast<std::size_t>(i));
    const TFieldDef *field = KeyFieldDef(context_, number);
    if (field == nullptr || field->Type() == ftcBlob) {
      RaiseStructure("Invalid field number " + std::to_string(number) + " in index " + name);
    }
  }
  if (def.Compression() > icFull) {
    RaiseStructure("Invalid index definition for index " + name);
  }
  const std::int32_t keyLength = KeyFieldsLength(def, context_).value_or(0);
  if (keyLength < 1 || keyLength > MaxKeyLengthFor(pageSize_)) {
    RaiseStructure("Invalid key size of " + std::to_string(keyLength) + " for index " + name);
  }
  if (Root(slot) != 0 && !IsValidPage(Root(slot))) {
    RaiseStructure("Invalid root page pointer for index " + name);
  }
  if (DataRoot(slot) != 0 && !IsValidPage(DataRoot(slot))) {
    RaiseStructure("Invalid data root page pointer for index " + name);
  }
}

// The text slot must carry the fixed name, the 68-byte key length, full compression and the
// full-text flag. A field count of 0 passes, and each listed field must be a string or memo field.
void TIndexFile::VerifyTextIndexDefinition() const {
  const TIndexDef &def = defs_[TextIndexSlot];
  const std::string name(TextIndexName);
  if (def.Name() != TextIndexName || def.KeyLength() != TextKeyLength || def.Compression() != icFull ||
      !def.FullText()) {
    RaiseStructure("Invalid index definition for index " + name);
  }
  if (def.FieldCount() > MaxKeyFields) {
    RaiseStructure("Invalid key field count of " + std::to_string(def.FieldCount()) + " for index " + name);
  }
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    const std::int16_t number = def.FieldNumber(i);
    if (!IsTextIndexField(number >= 1 ? context_.FieldDef(number) : nullptr)) {
      RaiseStructure("Invalid field number " + std::to_string(number) + " in index " + name);
    }
  }
  if (Root(TextIndexSlot) != 0 && !IsValidPage(Root(TextIndexSlot))) {
    RaiseStructure("Invalid root page pointer for index " + name);
  }
  if (DataRoot(TextIndexSlot) != 0 && !IsValidPage(DataRoot(TextIndexSlot))) {
    RaiseStructure("Invalid data root page pointer for index " + name);
  }
}

} // namespace nexora
