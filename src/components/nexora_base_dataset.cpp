#include "components/nexora_base_dataset.h"

#include "components/engine_field_map.h"
#include "dataset/dataset_error.h"

namespace nexora {

TNEXORABaseDataSet::TNEXORABaseDataSet() = default;
TNEXORABaseDataSet::~TNEXORABaseDataSet() = default;

bool TNEXORABaseDataSet::GetStateBuffer(std::span<std::uint8_t> &buffer) {
  buffer = ActiveBuffer();
  return !buffer.empty();
}

void TNEXORABaseDataSet::AddEngineFieldDef(const TFieldDef &description) {
  const TDatasetFieldType type = DatasetFieldTypeOf(description);
  if (type.DataType == ftUnknown) {
    return;
  }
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

void TNEXORABaseDataSet::InternalInitFieldDefs() {
  if (TDataCursor *cursor = Cursor()) {
    FillFieldDefs(*cursor);
  }
}

bool TNEXORABaseDataSet::GetFieldData(const TField &field, Variant &value) {
  std::span<std::uint8_t> buffer;
  TDataCursor *cursor = Cursor();
  if (field.FieldNo() < 1 || cursor == nullptr || !GetStateBuffer(buffer)) {
    return false;
  }
  // Decoded by the shape the cursor resolved at open; a null slot reads as no value.
  const TFieldShape &shape = cursor->FieldShape(static_cast<std::int16_t>(field.FieldNo()));
  ReadEngineValue(shape, buffer.first(cursor->RecordSize()), value);
  return !VarIsNull(value);
}

} // namespace nexora
