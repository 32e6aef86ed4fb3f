#pragma once

#include <memory>
#include <span>

#include "cursor/data_cursor.h"
#include "dataset/dataset.h"

namespace nexora {

// The engine's dataset base: holds the engine cursor while open and turns the cursor's
// field descriptions into field definitions. Field values are decoded from the state
// buffer's record image with the field shapes the cursor resolved. The cursor stays with
// the component layer: programs ask the dataset what they need of it (below). The
// dataset's thread.
class TNEXORABaseDataSet : public TDataSet {
public:
  TNEXORABaseDataSet();
  ~TNEXORABaseDataSet() override;

  // --- what programs ask of the engine about the open dataset. Each raises "Cannot
  // perform this operation on a closed dataset" (with the dataset's name) while closed.
  // The engine's description of a table field (FieldNo 1 or more): type, size,
  // compression; "Field index out of range" for another field.
  const TFieldDef &EngineFieldDef(const TField &field) const;
  // Of the record the current state shows, a BLOB field's value: its size as a read
  // stream of the field gives it, and its stored size in the BLOB file (the compressed
  // size of a compressed field); 0 without a record. Asked of the cursor on the record
  // buffer, without a stream's open and close; the cursor's BLOB errors (GetBlobSize).
  std::int32_t BlobSize(const TField &field);
  std::int32_t BlobStoredSize(const TField &field);
  // The BLOB values the cursor holds open: streams not yet freed, values changed in the
  // record under edit.
  std::size_t OpenBlobCount() const;

  // The record buffer field reads and writes use in the current state; false when none.
  virtual bool GetStateBuffer(std::span<std::uint8_t> &buffer);
  // Adds one field definition built from an engine field description (none for a type
  // that maps to ftUnknown).
  virtual void AddEngineFieldDef(const TFieldDef &description);

  // Whether a writing BLOB stream needs the edit, insert or set-key state (every table
  // dataset); without it such a stream opens for reading instead.
  bool BlobWritesNeedEditing() const { return blobWritesNeedEditing_; }

protected:
  // The BLOB stream works on the cursor of its dataset.
  friend class TNEXORABlobStream;

  // The engine cursor (its own, or one it shows a record of); null while closed.
  TDataCursor *Cursor() const { return cursor_ ? cursor_.get() : boundCursor_; }
  // The open cursor; "Cannot perform this operation on a closed dataset" while closed.
  TDataCursor &OpenCursorOrRaise() const;
  // The engine number of a table field; "Field index out of range" for another field.
  static std::int16_t EngineFieldNumber(const TField &field);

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
