/*
 * Holds the base dataset's state changes, open and close sequencing, field lookup and creation,
 * and the fan-out of events to observers. SetActive drives OpenCursor, OpenInternally and
 * CloseCursor around the before and after events. SetState clears field modifications when an edit
 * ends and announces deUpdateState. Fields are created from FieldDefs when none were added, and
 * writes through WriteFieldData mark the record modified and notify observers. Observer lists are
 * copied before notification, so an observer can detach in response.
 */
#include "dataset/dataset.h"

#include <algorithm>

#include "dataset/dataset_error.h"
#include "dataset/fields.h"
#include "support/short_text.h"

namespace nexora {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Each observer drops its pointer to this dataset; a copy is walked because an observer may
  // detach meanwhile.
  for (TDataSetObserver *observer : std::vector<TDataSetObserver *>(observers_)) {
    observer->DataSetDestroyed();
  }
}

void TDataSet::Error(const std::string &message) const { DatabaseError(message, name_); }

void TDataSet::CheckActive() const {
  if (!Active()) {
    Error(SDataSetClosed);
  }
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) {
    Error(SDataSetOpen);
  }
}

void TDataSet::SetState(TDataSetState value) {
  if (value == state_) {
    return;
  }
  // Leaving edit or insert for any other state clears every field's modified flag.
  if (state_ == dsEdit || state_ == dsInsert) {
    // The edit is over: no field holds changes of it any more.
    for (const auto &field : fields_) {
      field->SetModified(false);
    }
  }
  state_ = value;
  // Reset on every state change, so Modified covers only the current edit.
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::SetActive(bool value) {
  // This counts dsOpening as open, unlike Active(), so a nested Open during opening returns early.
  if (value == (state_ != dsInactive)) {
    return;
  }
  if (value) {
    Fire(BeforeOpen);
    try {
      SetState(dsOpening);
      OpenCursor(false);
      OpenInternally();
    } catch (...) {
      // Sets state_ directly, so observers hear of the inactive state only after CloseCursor has
      // freed the ring.
      state_ = dsInactive;
      CloseCursor();
      DataEvent(deUpdateState);
      throw;
    }
    SetState(dsBrowse);
    Fire(AfterOpen);
    // An empty dataset has no current record, so AfterScroll fires only when a record was read.
    if (!IsEmpty()) {
      DoAfterScroll();
    }
  } else {
    // A pending edit, insert or set-key is cancelled before BeforeClose runs.
    DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    InternalOpen();
  }
}

void TDataSet::OpenInternally() {
  UpdateBufferCount();
  // A newly opened cursor stands at the start; Eof is true only when the ring read no record.
  bof_ = true;
  eof_ = recordCount_ == 0;
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  SetBufferCount(0);
  InternalClose();
}

void TDataSet::InitFieldDefs() { InternalInitFieldDefs(); }

void TDataSet::DoBeforeClose() {
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
  }
  Fire(BeforeClose);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  Fire(AfterRefresh);
}

// --- fields

TField *TDataSet::FindField(std::string_view name) const {
  for (const auto &field : fields_) {
    if (SameText(field->FieldName(), name)) {
      return field.get();
    }
  }
  return nullptr;
}

TField &TDataSet::FieldByName(std::string_view name) const {
  TField *field = FindField(name);
  if (field == nullptr) {
    Error(FormatDataSetMessage(SFieldNotFound, name));
  }
  return *field;
}

std::vector<TField *> TDataSet::FieldList(std::string_view names) const {
  std::vector<TField *> fields;
  std::size_t start = 0;
  // The <= lets the text after the last ';' be read, with npos clamped to size. Example: "A; ;B"
  // gives A and B, and the blank middle is skipped; "" gives no fields.
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find(';', start), names.size());
    const std::string name = TrimText(names.substr(start, end - start));
    if (!name.empty()) {
      fields.push_back(&FieldByName(name));
    }
    start = end + 1;
  }
  return fields;
}

TField &TDataSet::AddField(std::unique_ptr<TField> field) {
  // The field gets its owner before it is stored, so it can reach the dataset's data at once.
  field->SetDataSet(this);
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::CreateFields() {
  // Records that the fields are generated, so that DestroyFields deletes only those and keeps
  // persistent fields.
  defaultFields_ = fields_.empty();
  if (!defaultFields_) {
    LayOutCalcFields();
    for (const auto &field : fields_) {
      // Persistent data fields get their field numbers by matching names in FieldDefs; a missing
      // name raises.
      if (field->FieldKind() == fkData) {
        const TDataFieldDef *def = fieldDefs_.Find(field->FieldName());
        if (def == nullptr) {
          Error(FormatDataSetMessage(SFieldNotFound, field->FieldName()));
        }
        field->SetFieldNo(def->FieldNo);
      }
    }
    return;
  }
  for (const TDataFieldDef &def : fieldDefs_) {
    std::unique_ptr<TField> field = CreateFieldOfType(def.DataType, def.Size);
    // Definitions whose type gets no field object are skipped, so FieldCount can be below the
    // definition count.
    if (field == nullptr) {
      continue;
    }
    field->SetFieldName(def.Name);
    field->SetFieldNo(def.FieldNo);
    field->SetRequired(def.Required);
    AddField(std::move(field));
  }
}

void TDataSet::DestroyFields() {
  calcFieldsSize_ = 0;
  // The calculated-field layout is dropped for both kinds of fields.
  calcBuffer_ = {};
  if (defaultFields_) {
    fields_.clear();
    defaultFields_ = false;
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, const TField &field) {
  // The guard switches state_ so that GetFieldData reads that state's buffer, and it restores the
  // previous state on return or exception; no value gives null.
  TTempState temp(*this, state);
  Variant value;
  if (!GetFieldData(field, value)) {
    return Variant{};
  }
  return value;
}

// --- observers

void TDataSet::AttachObserver(TDataSetObserver &observer) {
  observers_.push_back(&observer);
  // Every attach and detach resizes the ring from the observers' wanted counts.
  UpdateBufferCount();
}

void TDataSet::DetachObserver(TDataSetObserver &observer) {
  std::erase(observers_, &observer);
  UpdateBufferCount();
}

void TDataSet::WriteFieldData(TField &field, const Variant &value) {
  SetFieldData(field, value);
  // Writes in the calculated, filter and new-value states fill a computed or temporary buffer, so
  // they neither mark the record modified nor send deFieldChange.
  if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue) {
    modified_ = true;
    FieldChanged(field);
  }
}

bool TDataSet::DependsOn(const TDataSet &other) const {
  std::size_t steps = 0;
  // Walks up the master chain. Example: C's master is B and B's master is A; C.DependsOn(A) is
  // true on the second step.
  for (const TDataSet *master = MasterDataSet(); master != nullptr; master = master->MasterDataSet()) {
    if (master == &other) {
      return true;
    }
    // A chain longer than the limit counts as dependent, so a master cycle that does not include
    // other ends here, and SetDataSet rejects the link.
    if (++steps > dataSourceChainLimit) {
      return true; // a loop that does not pass through other
    }
  }
  return false;
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  // A layout change resizes the ring before observers hear of it; an inactive dataset has no ring
  // to resize.
  if (event == deLayoutChange && Active()) {
    UpdateBufferCount();
  }
  for (TDataSetObserver *observer : std::vector<TDataSetObserver *>(observers_)) {
    observer->DataSetEvent(event, info);
  }
}

} // namespace nexora
