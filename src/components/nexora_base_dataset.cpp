/*
 * Implements the engine dataset base. Field definitions are built from the cursor's descriptions
 * through DatasetFieldTypeOf, and field values and BLOB sizes are read from the state buffer
 * through the cursor. Queries that need an open cursor go through OpenCursorOrRaise, while
 * GetFieldData and InternalInitFieldDefs do nothing without one.
 */
#include "components/nexora_base_dataset.h"

#include "components/engine_field_map.h"
#include "components/table_messages.h"
#include "cursor/blob_handles.h"
#include "dataset/dataset_error.h"

namespace nexora {

TNEXORABaseDataSet::TNEXORABaseDataSet() = default;
TNEXORABaseDataSet::~TNEXORABaseDataSet() = default;

bool TNEXORABaseDataSet::GetStateBuffer(std::span<std::uint8_t> &buffer) {
  buffer = ActiveBuffer();
  // An empty active buffer counts as no buffer.
  return !buffer.empty();
}

void TNEXORABaseDataSet::AddEngineFieldDef(const TFieldDef &description) {
  const TDatasetFieldType type = DatasetFieldTypeOf(description);
  // Types that map to ftUnknown are skipped, so FieldNo values among the definitions may have
  // gaps.
  if (type.DataType == ftUnknown) {
    return;
  }
  // An AutoInc field is never marked Required, even when its description is. FieldNo keeps the
  // engine's field number.
  FieldDefs().Add(TDataFieldDef{.Name = description.Name(),
                                .DataType = type.DataType,
                                .Size = type.Size,
                                .Required = type.DataType != ftAutoInc && description.Required(),
                                .FieldNo = description.Number()});
}

void TNEXORABaseDataSet::FillFieldDefs(TDataCursor &cursor) {
  FieldDefs().Clear();
  for (std::int16_t number = 1; number <= cursor.FieldCount(); ++number) {
    const TFieldDef &def = cursor.FieldDef(number);
    if (!def.Hidden()) {
      AddEngineFieldDef(def);
    }
  }
  FieldDefs().SetUpdated(true);
}

TDataCursor &TNEXORABaseDataSet::OpenCursorOrRaise() const {
  TDataCursor *cursor = Cursor();
  if (cursor == nullptr) {
    Error(SDataSetClosed);
  }
  return *cursor;
}

std::int16_t TNEXORABaseDataSet::EngineFieldNumber(const TField &field) {
  // A FieldNo of 0 or below has no engine field behind it.
  if (field.FieldNo() < 1) {
    DatabaseError(SFieldIndexOutOfRange);
  }
  return static_cast<std::int16_t>(field.FieldNo());
}

const TFieldDef &TNEXORABaseDataSet::EngineFieldDef(const TField &field) const {
  return OpenCursorOrRaise().FieldDef(EngineFieldNumber(field));
}

std::int32_t TNEXORABaseDataSet::BlobSize(const TField &field) {
  TDataCursor &cursor = OpenCursorOrRaise();
  std::span<std::uint8_t> buffer;
  // The closed-dataset check comes first; a missing state buffer then reports size 0 instead of
  // raising.
  return GetStateBuffer(buffer) ? cursor.Blobs().GetBlobSize(EngineFieldNumber(field), buffer) : 0;
}

std::int32_t TNEXORABaseDataSet::BlobStoredSize(const TField &field) {
  TDataCursor &cursor = OpenCursorOrRaise();
  std::span<std::uint8_t> buffer;
  return GetStateBuffer(buffer) ? cursor.Blobs().GetBlobStoredSize(EngineFieldNumber(field), buffer) : 0;
}

std::size_t TNEXORABaseDataSet::OpenBlobCount() const { return OpenCursorOrRaise().Blobs().OpenBlobCount(); }

void TNEXORABaseDataSet::InternalInitFieldDefs() {
  if (TDataCursor *cursor = Cursor()) {
    FillFieldDefs(*cursor);
  }
}

bool TNEXORABaseDataSet::GetFieldData(const TField &field, Variant &value) {
  std::span<std::uint8_t> buffer;
  TDataCursor *cursor = Cursor();
  // Any missing piece returns false and leaves value untouched.
  if (field.FieldNo() < 1 || cursor == nullptr || !GetStateBuffer(buffer)) {
    return false;
  }
  // Decoded by the shape the cursor resolved at open; a null slot reads as no value.
  const TFieldShape &shape = cursor->FieldShape(static_cast<std::int16_t>(field.FieldNo()));
  ReadEngineValue(shape, buffer.first(cursor->RecordSize()), value);
  // True only when the slot decoded to a non-null value.
  return !VarIsNull(value);
}

} // namespace nexora
