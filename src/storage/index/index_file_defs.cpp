/*
 * Keeps the in-memory copy of the 32 index definition slots in step with the definition area of
 * the index file. ReadIndexDefs loads the area and WriteIndexDefs stores it back, each touching
 * only the slots in use: the primary slot 0, secondaries 1 to SecondaryCount(), and the text slot
 * 31. The add, delete, rename and replace methods edit defs_ and set defsChanged_, so a later
 * WriteIndexDefs(false) writes only after a change. Secondary definitions stay packed in slots 1
 * to SecondaryCount(). AddIndex appends at count + 1 and DeleteIndex shifts the later slots down,
 * carrying their root pointers along.
 */
#include <algorithm>
#include <cstring>

#include "storage/index/index_file.h"
#include "support/short_text.h"

namespace nexora {

namespace {

constexpr std::size_t DefClearedFrom = 518; // bytes SetIndexDef zeroes besides byte 516
// Byte 516 is zeroed, byte 517 keeps the caller's value, and bytes 518 to the end of the
// definition are zeroed.
constexpr std::size_t DefReservedByte = 516;

// Both names go through TrimText before SameText, so padding around a name does not make it
// distinct.
bool SameIndexName(std::string_view a, std::string_view b) { return SameText(TrimText(a), TrimText(b)); }

// With count 2, slots 0, 1, 2 and 31 are in use and slots 3 to 30 are not.
bool IsSlotRead(std::int32_t slot, std::int32_t count) { return slot <= count || slot == TextIndexSlot; }

} // namespace

// The whole area is read and deciphered in one call. Unused slots get a default TIndexDef, so
// bytes left there in the file are ignored. The header's secondary count must already be loaded,
// because it decides which slots are taken.
void TIndexFile::ReadIndexDefs() {
  std::vector<std::uint8_t> area(IndexDefsAreaSize);
  cache_.IO().ReadArea(IndexDefsOffset, area.data(), IndexDefsAreaSize, cache_.IO().Cipher());
  const std::int32_t count = SecondaryCount();
  for (std::int32_t slot = 0; slot < IndexSlotCount; ++slot) {
    defs_[static_cast<std::size_t>(slot)] =
        IsSlotRead(slot, count) ? TIndexDef(area.data() + static_cast<std::size_t>(slot) * IndexDefSize) : TIndexDef();
  }
  // The loaded copy now matches the file, so an unforced write is skipped.
  defsChanged_ = false;
}

// Returns true only when the area was written; force writes even if nothing changed since the last
// read or write.
bool TIndexFile::WriteIndexDefs(bool force) {
  if (!force && !defsChanged_) {
    return false;
  }
  // Zero-filled, so slots not in use go to the file as zeros whatever defs_ holds for them.
  std::vector<std::uint8_t> area(IndexDefsAreaSize, 0);
  const std::int32_t count = SecondaryCount();
  for (std::int32_t slot = 0; slot < IndexSlotCount; ++slot) {
    if (IsSlotRead(slot, count)) {
      std::memcpy(area.data() + static_cast<std::size_t>(slot) * IndexDefSize,
                  defs_[static_cast<std::size_t>(slot)].Bytes(), IndexDefSize);
    }
  }
  cache_.IO().WriteArea(IndexDefsOffset, area.data(), IndexDefsAreaSize, cache_.IO().Cipher());
  // When the owner asks for forced flushes, the file is flushed right after the area is written.
  if (cache_.IO().Owner().ForceFlush()) {
    FlushFile();
  }
  defsChanged_ = false;
  return true;
}

const TIndexDef &TIndexFile::IndexDef(std::int32_t slot) const {
  // Any of the 32 slots is accepted, including unused ones, which hold a default definition.
  CheckSlot(slot, IndexSlotCount - 1);
  return defs_[static_cast<std::size_t>(slot)];
}

// A slot outside 0 to last is reported as an invalid index name, not as a range error.
void TIndexFile::CheckSlot(std::int32_t slot, std::int32_t last) const {
  if (slot < 0 || slot > last) {
    RaiseError(NEXORA_INVALIDINDEXNAME);
  }
}

// An empty slot has field 0, and the default primary keys on the record ID alone; only other first
// fields count as a user-defined primary index.
bool TIndexFile::HasUserPrimaryIndex() const {
  const std::int16_t first = defs_[PrimaryIndexSlot].FieldNumber(0);
  return first != 0 && first != RecordIDFieldNumber;
}

TIndexDef TIndexFile::DefaultPrimaryIndexDef() {
  TIndexDef def;
  def.SetUnique(true);
  def.SetFields({RecordIDFieldNumber});
  // 5 = the record ID's 4-byte key form plus its indicator byte, which is the same total
  // KeyFieldsLength gives for this single field.
  def.SetKeyLength(5);
  return def;
}

// Fields past MaxKeyFields are dropped here without an error; AddTextIndex refuses such lists
// before calling this.
TIndexDef TIndexFile::TextIndexDef(const std::vector<std::int16_t> &fieldNumbers) {
  TIndexDef def;
  def.SetName(TextIndexName);
  def.SetKeyLength(TextKeyLength);
  def.SetCompression(icFull);
  def.SetFullText(true);
  const std::size_t count = std::min<std::size_t>(fieldNumbers.size(), MaxKeyFields);
  for (std::size_t i = 0; i < count; ++i) {
    def.SetFieldNumber(i, fieldNumbers[i]);
  }
  def.SetFieldCount(static_cast<std::uint8_t>(count));
  return def;
}

void TIndexFile::RaiseIndexError(TErrorCode code, std::string_view indexName) const {
  Engine().RaiseError(
      code, {.DatabaseName = GetErrorDatabaseName(), .TableName = GetErrorName(), .IndexName = std::string(indexName)});
}

// Every field must exist, as a user field or a system field, and must not be a blob. The key
// length is the sum of key size + 1 for each field, plus 4 when the index is not unique. For
// example, fields with key sizes 4 and 8 give 5 + 9 = 14, or 18 when not unique. A result below 1
// or above the page size's limit is refused.
std::uint16_t TIndexFile::CheckNewKey(const TIndexDef &def, std::string_view errorName) const {
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    const TFieldDef *field = KeyFieldDef(context_, def.FieldNumber(i));
    if (field == nullptr) {
      RaiseIndexError(NEXORA_INVALIDFIELDNAME, errorName);
    }
    if (field->Type() == ftcBlob) {
      RaiseIndexError(NEXORA_SEARCHCOLREQD, errorName);
    }
  }
  const std::optional<std::int32_t> fieldsLength = KeyFieldsLength(def, context_);
  // A missing field length is replaced by 0 only so the sum can be formed; the next check still
  // refuses it.
  const std::int32_t keyLength = fieldsLength.value_or(0) + (def.Unique() ? 0 : KeyRecordIDSize);
  if (!fieldsLength || keyLength < 1 || keyLength > MaxKeyLengthFor(pageSize_)) {
    RaiseIndexError(NEXORA_INVALIDKEY, errorName);
  }
  return static_cast<std::uint16_t>(keyLength);
}

// Both root pointers go to 0, so the slot starts with an empty tree and no data pages.
void TIndexFile::SetSlot(std::int32_t slot, const TIndexDef &def) {
  defs_[static_cast<std::size_t>(slot)] = def;
  SetRoot(slot, 0);
  SetDataRoot(slot, 0);
  defsChanged_ = true;
}

// A user primary index must first be removed with DeleteIndex before another can be added. The new
// definition takes only the order, case, compression and key fields from def. Its name stays empty
// and it is always unique, which is what VerifyStructure requires of slot 0.
void TIndexFile::AddPrimaryIndex(const TIndexDef &def) {
  if (HasUserPrimaryIndex()) {
    RaiseIndexError(NEXORA_PRIMARYKEYREDEFINE, PrimaryIndexErrorName);
  }
  if (def.FieldCount() > MaxKeyFields) {
    RaiseIndexError(NEXORA_INDEXLIMIT, PrimaryIndexErrorName);
  }
  TIndexDef primary;
  primary.SetUnique(true);
  primary.SetDescending(def.Descending());
  primary.SetCaseInsensitive(def.CaseInsensitive());
  primary.SetCompression(def.Compression());
  primary.SetFieldCount(def.FieldCount());
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    primary.SetFieldNumber(i, def.FieldNumber(i));
    primary.SetFieldDescending(i, def.FieldDescending(i));
  }
  primary.SetKeyLength(CheckNewKey(primary, PrimaryIndexErrorName));
  SetSlot(PrimaryIndexSlot, primary);
}

// Checks the slot limit, the field limit, the name and duplicates, then appends the definition
// after the last secondary and raises the count. The full-text flag and the working byte are
// cleared, and the key length is recomputed rather than taken from def.
void TIndexFile::AddIndex(const TIndexDef &def) {
  const std::string name = def.Name();
  const std::int32_t count = SecondaryCount();
  if (count >= MaxSecondaryIndexes || def.FieldCount() > MaxKeyFields) {
    RaiseIndexError(NEXORA_INDEXLIMIT, name);
  }
  if (name.empty()) {
    RaiseIndexError(NEXORA_INDEXNAMEREQUIRED, name);
  }
  // A name set longer than its field is kept cut with its own length: refused, not stored cut.
  if (!ValidIndexNameStart(name) || def.NameLength() > TIndexDef::MaxNameLength) {
    RaiseIndexError(NEXORA_INVALIDINDEXNAME, name);
  }
  // Only secondaries are compared; the primary's empty name and the text slot's name are never
  // matched here.
  for (std::int32_t slot = 1; slot <= count; ++slot) {
    if (SameIndexName(defs_[static_cast<std::size_t>(slot)].Name(), name)) {
      RaiseIndexError(NEXORA_INDEXEXISTS, name);
    }
  }
  TIndexDef secondary = def;
  secondary.SetFullText(false);
  secondary.SetWorkingByte(0);
  secondary.SetKeyLength(CheckNewKey(secondary, name));
  SetSlot(count + 1, secondary);
  SetSecondaryCount(count + 1);
}

// Any slot 0 to 31 is accepted without checking its fields. Only Root is reset, not DataRoot, so
// when AddTextIndex replaces the text slot's definition the slot keeps its parameter page chain.
void TIndexFile::SetIndexDef(std::int32_t slot, const TIndexDef &def) {
  CheckSlot(slot, IndexSlotCount - 1);
  TIndexDef stored = def;
  stored.Bytes()[DefReservedByte] = 0;
  std::memset(stored.Bytes() + DefClearedFrom, 0, TIndexDef::Size - DefClearedFrom);
  defs_[static_cast<std::size_t>(slot)] = stored;
  SetRoot(slot, 0);
  defsChanged_ = true;
}

// Accepts only string fields or memo blobs; null counts as unsuitable.
bool TIndexFile::IsTextIndexField(const TFieldDef *field) {
  return field != nullptr && (field->Type() == ftcString || (field->Type() == ftcBlob && field->Subtype() == fstMemo));
}

// Field numbers below 1, such as the system fields, are refused. An empty list is accepted and
// stores a text definition with no fields.
void TIndexFile::AddTextIndex(const std::vector<std::int16_t> &fieldNumbers) {
  if (fieldNumbers.size() > MaxKeyFields) {
    RaiseIndexError(NEXORA_INDEXLIMIT, TextIndexName);
  }
  for (const std::int16_t number : fieldNumbers) {
    if (!IsTextIndexField(number >= 1 ? context_.FieldDef(number) : nullptr)) {
      RaiseIndexError(NEXORA_SEARCHCOLREQD, TextIndexName);
    }
  }
  SetIndexDef(TextIndexSlot, TextIndexDef(fieldNumbers));
}

// Slot 0 is never emptied: a user primary is replaced by the record-ID default, and a default
// primary is left as it is. For a secondary, the later slots move down one place with their roots.
// For example, with count 3, deleting slot 1 moves 2 to 1 and 3 to 2, clears slot 3 and sets the
// count to 2.
void TIndexFile::DeleteIndex(std::int32_t slot) {
  const std::int32_t count = SecondaryCount();
  CheckSlot(slot, count);
  if (slot == PrimaryIndexSlot) {
    if (HasUserPrimaryIndex()) {
      SetSlot(PrimaryIndexSlot, DefaultPrimaryIndexDef());
    }
    return;
  }
  for (std::int32_t s = slot; s < count; ++s) {
    defs_[static_cast<std::size_t>(s)] = defs_[static_cast<std::size_t>(s) + 1];
    SetRoot(s, Root(s + 1));
    SetDataRoot(s, DataRoot(s + 1));
  }
  // The last slot left over after the shift is emptied, and its roots are set to 0.
  SetSlot(count, TIndexDef());
  SetSecondaryCount(count - 1);
}

// Copies the raw name field and all MaxKeyFields field numbers and descending flags from def. The
// target's unique flag, compression, key length and roots stay as they were.
void TIndexFile::RenameIndex(std::int32_t slot, const TIndexDef &def) {
  CheckSlot(slot, SecondaryCount());
  TIndexDef &target = defs_[static_cast<std::size_t>(slot)];
  std::memcpy(target.Bytes() + TIndexDef::NameOffset, def.Bytes() + TIndexDef::NameOffset, TIndexDef::NameField);
  for (std::size_t i = 0; i < MaxKeyFields; ++i) {
    target.SetFieldNumber(i, def.FieldNumber(i));
    target.SetFieldDescending(i, def.FieldDescending(i));
  }
  defsChanged_ = true;
}

// Names are compared untrimmed over slots 0 to count; the text slot is not searched.
bool TIndexFile::FindIndexName(std::string_view name) const {
  for (std::int32_t slot = 0; slot <= SecondaryCount(); ++slot) {
    if (SameText(defs_[static_cast<std::size_t>(slot)].Name(), name)) {
      return true;
    }
  }
  return false;
}

// The text slot has a fixed layout, taken from the locale alone. Every other slot's layout is
// rebuilt from its definition and the table's fields.
TKeyLayout TIndexFile::KeyLayout(std::int32_t slot) const {
  CheckSlot(slot, IndexSlotCount - 1);
  if (slot == TextIndexSlot) {
    return TKeyLayout::ForTextIndex(context_.LocaleId());
  }
  std::optional<TKeyLayout> layout = TKeyLayout::ForIndex(defs_[static_cast<std::size_t>(slot)], context_);
  // Keys must have the length the pages of the index are packed with.
  if (!layout || layout->KeyLength != defs_[static_cast<std::size_t>(slot)].KeyLength()) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
  return std::move(*layout);
}

} // namespace nexora
