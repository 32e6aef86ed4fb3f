/*
 * Backs a dataset over one named table. CreateCursor opens a cursor with the Exclusive and
 * ReadOnly flags, then turns the index string into an engine index name. Field and index
 * definitions are read from the open cursor, or from a definition cursor opened just for the read.
 * They stay cached until DataEvent(dePropertyChange) or a new cursor clears their Updated flags.
 * Changing the index while open resolves the name first, then ApplyIndex rebuilds buffers and
 * ranges, closing the table if that fails. A master link limits the cursor to the master's values
 * and copies them into new records.
 */
#include "components/nexora_table.h"

#include "components/engine_field_map.h"
#include "components/table_messages.h"
#include "dataset/dataset_error.h"
#include "engine/engine_error.h"

namespace nexora {
namespace {

// Field numbers an index definition uses for the engine's pseudo-fields instead of a real field
// number.
constexpr std::int16_t RecordIDNumber = -1;   // 65535 as stored
constexpr std::int16_t RecordHashNumber = -2; // 65534 as stored
constexpr const char *PrimaryIndexShownName = "<Primary>";

// Example: {"A", "B"} gives "A;B"; an empty list gives "".
std::string JoinNames(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names) {
    text += (text.empty() ? "" : ";") + name;
  }
  return text;
}

// Any stored code other than the two case codes maps to fcNoChange.
TFieldCharCase CharCaseOf(std::uint8_t stored) {
  return stored == fcLowerCase ? fcLowerCase : stored == fcUpperCase ? fcUpperCase : fcNoChange;
}

} // namespace

TNEXORATable::TNEXORATable() {
  // The callbacks capture this; masterLink_ is a member, so it cannot outlive the table.
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TNEXORATable::~TNEXORATable() {
  try {
    // Exceptions must not leave a destructor, so any error from Close is swallowed here.
    Close();
  } catch (...) {
    // Closing at destruction reports nothing; the cursor and database go with the table.
  }
}

void TNEXORATable::SetTableName(const std::string &value) {
  // Comparing after normalization makes a different spelling of the same path a no-op. Example:
  // "/data/orders.dat" splits at the last "/" into DatabaseName "/data/" (slash kept by slash + 1)
  // and TableName "orders.dat"; a name without "/" leaves DatabaseName unchanged.
  const std::string name = NormalizePath(value);
  if (name == tableName_) {
    return;
  }
  CheckInactive();
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    SetDatabaseName(name.substr(0, slash + 1));
    tableName_ = name.substr(slash + 1);
  } else {
    tableName_ = name;
  }
  // dePropertyChange marks the cached definitions stale, so they are reread for the new table.
  DataEvent(dePropertyChange);
}

void TNEXORATable::SetExclusive(bool value) {
  if (value != exclusive_) {
    CheckInactive();
    exclusive_ = value;
  }
}

void TNEXORATable::SetReadOnly(bool value) {
  if (value != readOnly_) {
    CheckInactive();
    readOnly_ = value;
  }
}

void TNEXORATable::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == dePropertyChange) {
    // All three caches are marked stale, so the next EngineFieldDefs or IndexDefs call reads the
    // engine again.
    FieldDefs().SetUpdated(false);
    engineFieldDefs_.SetUpdated(false);
    indexDefs_.SetUpdated(false);
  }
  TNEXORADBDataSet::DataEvent(event, info);
}

std::unique_ptr<TDataCursor> TNEXORATable::OpenDefinitionCursor() {
  auto cursor = std::make_unique<TDataCursor>(Directory());
  cursor->SetTableName(tableName_);
  cursor->Open();
  return cursor;
}

std::unique_ptr<TDataCursor> TNEXORATable::CreateCursor() {
  if (tableName_.empty()) {
    DatabaseError(SMissingTableName);
  }
  // The index definitions are reread for the table actually opened, not taken from an earlier
  // read.
  indexDefs_.SetUpdated(false);
  auto cursor = std::make_unique<TDataCursor>(Directory());
  cursor->SetTableName(tableName_);
  cursor->SetExclusive(exclusive_);
  cursor->SetReadOnly(readOnly_);
  cursor->Open();
  // ReadOnly takes the cursor's real state, so GetCanModify reports false for a table the engine
  // forced read-only.
  readOnly_ = cursor->ReadOnly() || cursor->ForcedReadOnly();
  // Parked in cursor_ because ResolveIndexName, through UpdateIndexDefs, reads definitions from
  // cursor_ instead of opening another cursor; ownership then passes to the caller.
  cursor_ = std::move(cursor);
  try {
    const std::string index = ResolveIndexName();
    if (!index.empty()) {
      cursor_->SetIndexName(index);
    }
  } catch (...) {
    cursor_.reset();
    throw;
  }
  return std::move(cursor_);
}

void TNEXORATable::AddEngineFieldDef(const TFieldDef &description) {
  // The base may skip a field; an unchanged count means nothing was added, and otherwise the new
  // definition sits at index before.
  const std::size_t before = FieldDefs().Count();
  TNEXORADBDataSet::AddEngineFieldDef(description);
  if (FieldDefs().Count() == before) {
    return;
  }
  TNEXORAFieldDef def;
  static_cast<TDataFieldDef &>(def) = FieldDefs()[before];
  def.DefaultValue = description.Default();
  def.MinValue = description.Minimum();
  def.MaxValue = description.Maximum();
  def.Description = description.Description();
  def.CharCase = CharCaseOf(description.CharCase());
  def.Compression = description.CompressionLevel();
  engineFieldDefs_.Add(std::move(def));
}

void TNEXORATable::InitFieldDefs() {
  TDatabaseUseScope use(*this, duFieldDefs);
  if (tableName_.empty()) {
    DatabaseError(SMissingTableName);
  }
  // A definition cursor is opened only when no cursor is open, and it is freed when the function
  // returns.
  std::unique_ptr<TDataCursor> own = cursor_ ? nullptr : OpenDefinitionCursor();
  TDataCursor &cursor = cursor_ ? *cursor_ : *own;
  // Both lists are cleared, so definitions of a previous table do not remain.
  engineFieldDefs_.Clear();
  ClearFieldDefs();
  FillFieldDefs(cursor);
  engineFieldDefs_.SetUpdated(true);
}

const TNEXORAFieldDefs &TNEXORATable::EngineFieldDefs() {
  if (!engineFieldDefs_.Updated()) {
    InitFieldDefs();
  }
  return engineFieldDefs_;
}

const TNEXORAIndexDefs &TNEXORATable::IndexDefs() {
  UpdateIndexDefs();
  return indexDefs_;
}

void TNEXORATable::UpdateIndexDefs() {
  // The cache holds until DataEvent or CreateCursor marks it stale.
  if (indexDefs_.Updated()) {
    return;
  }
  TDatabaseUseScope use(*this, duIndexDefs);
  EngineFieldDefs();
  std::unique_ptr<TDataCursor> own = cursor_ ? nullptr : OpenDefinitionCursor();
  FillIndexDefs(cursor_ ? *cursor_ : *own);
}

void TNEXORATable::FillIndexDefs(TDataCursor &cursor) {
  // Numbers outside 1..FieldCount, other than the two pseudo-fields, are left out of both lists.
  // Example: field 2 named "Total" (descending) plus RecordIDNumber give Fields "Total;RecordID"
  // and DescFields "Total".
  const auto fieldName = [&](std::int16_t number) -> std::optional<std::string> {
    if (number == RecordIDNumber) {
      return std::string("RecordID");
    }
    if (number == RecordHashNumber) {
      return std::string("RecordHash");
    }
    if (number >= 1 && number <= cursor.FieldCount()) {
      return cursor.FieldDef(number).Name();
    }
    return std::nullopt;
  };
  indexDefs_.Clear();
  const TIndexFile &file = cursor.Table().IndexFile();
  // Number 0 is the primary index; secondaries run from 1 up to SecondaryCount inclusive.
  for (std::int32_t number = 0; number <= file.SecondaryCount(); ++number) {
    const TIndexDef &engineDef = file.IndexDef(number);
    std::vector<std::string> fields;
    std::vector<std::string> descending;
    for (std::size_t i = 0; i < engineDef.FieldCount(); ++i) {
      if (const std::optional<std::string> name = fieldName(engineDef.FieldNumber(i))) {
        fields.push_back(*name);
        if (engineDef.FieldDescending(i)) {
          descending.push_back(*name);
        }
      }
    }
    TNEXORAIndexDef def;
    def.Name = engineDef.Name();
    // An unnamed primary index is shown as "<Primary>", which ResolveIndexName maps back to the
    // empty name.
    if (number == 0 && def.Name.empty()) {
      def.Name = PrimaryIndexShownName;
    }
    def.Fields = JoinNames(fields);
    def.DescFields = JoinNames(descending);
    def.Options = static_cast<std::uint8_t>((number == 0 ? ixPrimary : 0) | (engineDef.Unique() ? ixUnique : 0) |
                                            (engineDef.Descending() ? ixDescending : 0) |
                                            (engineDef.CaseInsensitive() ? ixCaseInsensitive : 0));
    // Compression codes above icFull are reported as icNone.
    def.Compression =
        engineDef.Compression() <= icFull ? static_cast<TKeyCompression>(engineDef.Compression()) : icNone;
    indexDefs_.Add(std::move(def));
  }
  indexDefs_.SetUpdated(true);
}

std::string TNEXORATable::ResolveIndexName() {
  // For IndexName, "<Primary>" in any case means the default order, as does an empty string.
  if (!indexByFields_ || indexString_.empty()) {
    return SameText(indexString_, PrimaryIndexShownName) ? std::string() : indexString_;
  }
  UpdateIndexDefs();
  const TNEXORAIndexDef *prefixMatch = nullptr;
  for (const TNEXORAIndexDef &def : indexDefs_) {
    // Descending and expression indexes are never chosen by field names.
    if (def.Has(ixDescending) || def.Has(ixExpression)) {
      continue;
    }
    if (SameText(def.Fields, indexString_)) {
      // An exact match wins at once; the primary index resolves to the empty name, meaning the
      // default order.
      return def.Has(ixPrimary) ? std::string() : def.Name;
    }
    // Example: indexString_ "Customer" and Fields "Customer;Date": size 13 > 8, the character at 8
    // is ';', and the first 8 match, so it is a prefix. "CustomerNo" fails because the character
    // at 8 is 'N'. The first prefix in index order is kept and used only if no exact match
    // follows.
    const bool prefix = def.Fields.size() > indexString_.size() && def.Fields[indexString_.size()] == ';' &&
                        SameText(std::string_view(def.Fields).substr(0, indexString_.size()), indexString_);
    if (prefix && prefixMatch == nullptr) {
      prefixMatch = &def;
    }
  }
  if (prefixMatch == nullptr) {
    Error(FormatDataSetMessage(SNoIndexForFields, indexString_));
  }
  return prefixMatch->Has(ixPrimary) ? std::string() : prefixMatch->Name;
}

void TNEXORATable::SetIndexString(const std::string &value, bool byFields) {
  if (value == indexString_ && byFields == indexByFields_) {
    return;
  }
  // While closed, the value is only stored; CreateCursor resolves it at the next open.
  if (!Active()) {
    indexString_ = value;
    indexByFields_ = byFields;
    return;
  }
  CheckBrowseMode();
  // The old values are restored if resolving raises, so the open table keeps its current index.
  const std::string savedString = std::exchange(indexString_, value);
  const bool savedFlag = std::exchange(indexByFields_, byFields);
  std::string name;
  try {
    name = ResolveIndexName();
  } catch (...) {
    indexString_ = savedString;
    indexByFields_ = savedFlag;
    throw;
  }
  ApplyIndex(name);
}

void TNEXORATable::ApplyIndex(const std::string &name) {
  // The current record position is taken before the switch, so Resync below can reposition after
  // it.
  UpdateCursorPos();
  try {
    if (name.empty()) {
      cursor_->SetIndexNumber(0);
    } else {
      cursor_->SetIndexName(name);
    }
  } catch (const ENEXORAEngineError &) {
    // An engine failure to select the index is reported as "Index '%s' not found" with the name.
    Error(FormatDataSetMessage(SIndexNotFound, name));
  }
  try {
    // Bookmarks of another index have another size: the ring is built anew.
    LoadIndexDescription();
    ComputeBufferLayout();
    ReallocateBuffers();
    // The cursor dropped its range with the old index; the key buffers go with it.
    InitKeyBuffers();
    ApplyMasterRange();
    Resync({});
  } catch (...) {
    // Once the index is switched, buffers that fail to rebuild would not fit the cursor, so the
    // table is closed.
    Close();
    throw;
  }
}

void TNEXORATable::SetMasterSource(TDataSource *source) {
  TDataSet *master = source == nullptr ? nullptr : source->DataSet();
  // Refuses both the table itself and any master whose own chain of masters leads back to this
  // table.
  if (master != nullptr && (master == this || master->DependsOn(*this))) {
    DatabaseError(SCircularDataLink);
  }
  masterLink_.SetDataSource(source);
}

bool TNEXORATable::ApplyMasterRange() {
  const std::vector<TField *> &masterFields = masterLink_.Fields();
  // Returns false when there is no cursor, the link is inactive or it has no fields, so
  // MasterChanged does not move to the first record.
  if (!cursor_ || !masterLink_.Active() || masterFields.empty()) {
    return false;
  }
  std::vector<Variant> values;
  values.reserve(masterFields.size());
  for (const TField *field : masterFields) {
    values.push_back(field->Value());
  }
  // The values are kept in master-field order, to pair with the leading key fields of the active
  // index.
  SetLinkRanges(values);
  return ApplyKeyRange();
}

void TNEXORATable::DoOnNewRecord() {
  const std::vector<TField *> &masterFields = masterLink_.Fields();
  if (masterLink_.Active() && !masterFields.empty()) {
    const std::vector<std::int16_t> &keyFields = KeyFieldNumbers();
    // Each master field fills the key field at the same position, so there cannot be more master
    // fields than key fields.
    if (masterFields.size() > keyFields.size()) {
      DatabaseError(SFieldIndexOutOfRange);
    }
    for (std::size_t i = 0; i < masterFields.size(); ++i) {
      TField *keyField = nullptr;
      for (std::size_t n = 0; n < FieldCount() && keyField == nullptr; ++n) {
        // Only data fields count, matched by FieldNo against the key's field number.
        if (Fields(n).FieldKind() == fkData && Fields(n).FieldNo() == keyFields[i]) {
          keyField = &Fields(n);
        }
      }
      if (keyField == nullptr) {
        DatabaseError(FormatDataSetMessage(SCannotAccessIndexField, Cursor()->FieldDef(keyFields[i]).Name()));
      }
      // The master values are in place before the base DoOnNewRecord runs.
      keyField->SetValue(masterFields[i]->Value());
    }
  }
  TNEXORADBDataSet::DoOnNewRecord();
}

void TNEXORATable::MasterChanged() {
  if (!Active()) {
    return;
  }
  CheckBrowseMode();
  // The table moves to its first record only when the range actually changed.
  if (ApplyMasterRange()) {
    First();
  }
}

void TNEXORATable::MasterDisabled() {
  if (Active()) {
    // Without an active master the range is dropped, and the table shows all its records.
    CancelRange();
  }
}

std::int32_t TNEXORATable::BlobBlockBytes() {
  if (cursor_) {
    // Reads from the open cursor when there is one; otherwise it uses a cursor that is named but
    // never opened, freed on return.
    return cursor_->GetBlobBlockSize();
  }
  TDatabaseUseScope use(*this, duOneOff);
  if (tableName_.empty()) {
    DatabaseError(SMissingTableName);
  }
  TDataCursor cursor(Directory());
  cursor.SetTableName(tableName_);
  return cursor.GetBlobBlockSize();
}

// OpenCursorOrRaise raises while the table is closed.
std::string TNEXORATable::EngineTableName() const { return OpenCursorOrRaise().TableName(); }

TBlobFileFigures TNEXORATable::BlobFileFigures() const {
  const TBlobFile &file = OpenCursorOrRaise().Table().BlobFile();
  return {file.Cache().Statistics(), file.GetPayloadSize(), file.Cache().DefaultReadAhead()};
}

} // namespace nexora
