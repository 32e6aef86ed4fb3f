#pragma once

#include <memory>
#include <span>

#include "cursor/data_cursor.h"
#include "dataset/dataset.h"

namespace nexora {

// The engine's dataset base: holds the engine cursor while open and turns the cursor's
// field descriptions into field definitions. Field values are decoded from the state
// buffer's record image with the field shapes the cursor resolved. The dataset's thread.
class TNEXORABaseDataSet : public TDataSet {
public:
  TNEXORABaseDataSet();
  ~TNEXORABaseDataSet() override;

  // The engine cursor (its own, or one it shows a record of); null while closed.
  TDataCursor *Cursor() const { return cursor_ ? cursor_.get() : boundCursor_; }

  // The record buffer field reads and writes use in the current state; false when none.
  virtual bool GetStateBuffer(std::span<std::uint8_t> &buffer);
  // Adds one field definition built from an engine field description (none for a type
  // that maps to ftUnknown).
  virtual void AddEngineFieldDef(const TFieldDef &description);

  // Whether a writing BLOB stream needs the edit, insert or set-key state (every table
  // dataset); without it such a stream opens for reading instead.
  bool BlobWritesNeedEditing() const { return blobWritesNeedEditing_; }

protected:
  void InternalInitFieldDefs() override;
  bool GetFieldData(const TField &field, Variant &value) override;
  // Fills FieldDefs from the cursor's descriptions in field-number order, hidden skipped.
  void FillFieldDefs(TDataCursor &cursor);

  std::unique_ptr<TDataCursor> cursor_;
  // A cursor that another owns (the record view's).
  TDataCursor *boundCursor_ = nullptr;
  bool blobWritesNeedEditing_ = false;
};

} // namespace nexora
