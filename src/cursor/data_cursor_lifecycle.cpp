/*
 * Opens and closes a cursor on a table of a data directory, and chooses the index it runs on. Open
 * asks the directory for the table and copies its field definitions. It creates the writer and
 * record buffers, and rebuilds the primary index when the table reports its indexes lost. It then
 * picks an index, rebuilds the visible sets and moves to the first record. Any failure during Open
 * closes the cursor again. Errors go to the session's engine, tagged with the directory's display
 * name and the table name.
 */
#include "cursor/data_cursor.h"
#include "cursor/blob_handles.h"
#include "cursor/record_locator.h"
#include "cursor/data_cursor_operation.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_def_rules.h"
#include "storage/record/record.h"
#include "support/short_text.h"
#include "tables/data_session.h"
#include "tables/table_file_name.h"

namespace nexora {

namespace {
// Each table.field origin string is cut to at most this many characters.
constexpr std::size_t MaxFieldOriginLength = 100;
} // namespace

// The blob handles and the locator hold a reference to this cursor, so they are created with it
// and live until it is destroyed.
TDataCursor::TDataCursor(TDataDirectory &directory)
    : directory_(directory), blobs_(std::make_unique<TBlobHandles>(*this)),
      locator_(std::make_unique<TRecordLocator>(*this)) {}

TDataCursor::~TDataCursor() {
  try {
    Close();
  } catch (const std::exception &) {
    // A cursor being destroyed cannot report; its table is given back regardless.
  }
}

// Only the base name from the parsed file name is kept, parsed against the engine's data extension
// and passed through CutName.
void TDataCursor::SetTableName(std::string_view name) {
  const std::string &dataExtension = directory_.Session().Engine().Settings().TableDataExtension;
  tableName_ = CutName(ParseTableFileName(name, dataExtension).BaseName);
}

// NEXORA_NONE returns at once; any other code goes to the engine with the database and table
// names.
void TDataCursor::RaiseIfError(TErrorCode code, const std::string &detail) const {
  if (code == NEXORA_NONE) {
    return;
  }
  directory_.Session().Engine().RaiseError(
      code, TErrorNames{.DatabaseName = directory_.DisplayName(), .TableName = tableName_, .Detail = detail});
}

// The field number goes to the engine as text in the field-name slot.
void TDataCursor::RaiseFieldOutOfRange(std::int16_t number) const {
  directory_.Session().Engine().RaiseError(NEXORA_OUTOFRANGE, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                                          .TableName = tableName_,
                                                                          .FieldName = std::to_string(number)});
}

const std::string &TDataCursor::FieldOrigin(std::int16_t number) const { return origins_[FieldIndex(number)]; }

// Calling Open on a cursor that is already open does nothing. indexNumber_ is reset to
// NoIndexChosen so that the AssignIndex call below always loads the index information.
void TDataCursor::Open() {
  if (open_) {
    return;
  }
  fields_.clear();
  shapes_.clear();
  origins_.clear();
  indexNumber_ = NoIndexChosen;
  table_ = &directory_.OpenTable(tableName_, {.Exclusive = exclusive_, .ReadOnly = readOnly_}, checkStructure_);
  // open_ is set before the try block because Close returns early when open_ is false; a failed
  // Open must still give the table back.
  open_ = true;
  try {
    // The read-only flag can only turn on here. It becomes set if it was requested, if the table
    // is read-only, or if the table was forced read-only.
    readOnly_ = readOnly_ || table_->ReadOnly();
    forcedReadOnly_ = table_->ForcedReadOnly();
    readOnly_ = readOnly_ || forcedReadOnly_;
    fieldCount_ = table_->DataFile().GetFieldCount();
    recordSize_ = table_->DataFile().GetRecordSize();
    SaveChangeCounters();
    LoadFieldDescriptors();
    writer_ = std::make_unique<TRecordWriter>(directory_, *table_, tableName_);
    current_.assign(recordSize_, 0);
    saved_.assign(recordSize_, 0);
    bitmap_ = TRecordsBitmap();
    position_.Restart();
    // The bounds start out covering the whole table, from 1 to the table's record count.
    firstBound_ = 1;
    lastBound_ = TableRecordCount();
    // The lost index is rebuilt before AssignIndex, because AssignIndex reads the key layout from
    // the index file.
    if (table_->IndexesLost()) {
      RebuildLostIndex();
    }
    AssignIndex(naturalOrderAtOpen_ ? NaturalOrder : 0);
    RebuildSets();
    First();
  } catch (...) {
    // The cursor is closed, and then the original exception is rethrown.
    CloseOnFailure();
    throw;
  }
}

void TDataCursor::CloseOnFailure() {
  try {
    // Any std::exception thrown by Close is dropped here.
    Close();
  } catch (const std::exception &) {
    // The failure that made the cursor close is the one to report.
  }
}

// hasDefaults_ becomes true when any field has a non-empty default. For example, three fields
// where only one has the default "0" gives true.
void TDataCursor::LoadFieldDescriptors() {
  const TDataFile &data = table_->DataFile();
  hasDefaults_ = false;
  for (std::int16_t number = 1; number <= fieldCount_; ++number) {
    const TFieldDef &def = *data.GetFieldDef(number);
    fields_.push_back(def);
    origins_.push_back(CutText(tableName_ + "." + def.Name(), MaxFieldOriginLength));
    hasDefaults_ = hasDefaults_ || !def.Default().empty();
  }
  // Resolved only now: the shapes refer to the copies, which no longer move.
  for (const TFieldDef &def : fields_) {
    shapes_.push_back(ResolveFieldShape(def));
  }
}

void TDataCursor::Close() {
  if (!open_) {
    return;
  }
  // State is released first and the writer is reset before the table is detached. CloseTable runs
  // last, so the cursor is already marked closed if it throws.
  recordView_.reset();
  blobs_->Clear();
  ClearRange();
  SetNoRecords();
  position_ = TCursorPosition();
  current_.clear();
  saved_.clear();
  bitmap_ = TRecordsBitmap();
  writer_.reset();
  TDataTable *table = std::exchange(table_, nullptr);
  fields_.clear();
  shapes_.clear();
  origins_.clear();
  fieldCount_ = 0;
  recordSize_ = 0;
  open_ = false;
  directory_.CloseTable(*table);
}

// Valid index numbers run from 0, the primary, up to this count inclusive.
std::int32_t TDataCursor::IndexCount() const { return table_->IndexFile().SecondaryCount(); }

void TDataCursor::AssignIndex(std::uint8_t number) {
  if (number == indexNumber_) {
    return;
  }
  indexNumber_ = number;
  LoadIndexInfo();
}

// Natural order has no name, an empty layout and a key length of 0. Index 0 is always treated as
// unique; any other index takes the unique flag from its definition.
void TDataCursor::LoadIndexInfo() {
  if (indexNumber_ == NaturalOrder) {
    indexName_.clear();
    layout_ = TKeyLayout{};
    keysBytewise_ = false;
    indexUnique_ = false;
    position_.SetKeyLength(0);
    return;
  }
  const TIndexFile &index = table_->IndexFile();
  indexName_ = index.IndexDef(indexNumber_).Name();
  indexUnique_ = indexNumber_ == 0 || index.IndexDef(indexNumber_).Unique();
  layout_ = index.KeyLayout(indexNumber_);
  keysBytewise_ = KeysCompareBytewise(layout_);
  position_.SetKeyLength(static_cast<std::size_t>(layout_.KeyLength));
}

void TDataCursor::SetIndexName(std::string_view name) {
  // In natural order indexName_ is empty, so the early return is also skipped for an empty name,
  // and the search below still runs.
  if (SameText(name, indexName_) && indexNumber_ != NaturalOrder) {
    return;
  }
  for (std::int32_t number = 0; number <= IndexCount(); ++number) {
    if (SameText(table_->IndexFile().IndexDef(number).Name(), name)) {
      SetIndexNumber(static_cast<std::uint8_t>(number));
      return;
    }
  }
  directory_.Session().Engine().RaiseError(
      NEXORA_INVALIDINDEXNAME,
      TErrorNames{.DatabaseName = directory_.DisplayName(), .TableName = tableName_, .IndexName = std::string(name)});
}

// The index is checked before anything changes. Switching it clears the range, loads the index,
// rebuilds the sets and repositions, all inside one Operation.
void TDataCursor::SetIndexNumber(std::uint8_t number) {
  if (number == indexNumber_) {
    return;
  }
  if (number != NaturalOrder && number > IndexCount()) {
    directory_.Session().Engine().RaiseError(NEXORA_INVALIDINDEXNAME,
                                             TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                         .TableName = tableName_,
                                                         .IndexName = std::to_string(number)});
  }
  Operation([&] {
    ClearRange();
    AssignIndex(number);
    RebuildSets();
    Reposition();
  });
}

// A closed cursor reads the blob block size from the header of the data file named after the
// directory, the table and the data extension.
std::int32_t TDataCursor::GetBlobBlockSize() {
  if (open_) {
    return static_cast<std::int32_t>(table_->DataFile().GetBlobBlockSize());
  }
  TDataEngine &engine = directory_.Session().Engine();
  const std::string path = TDataTable::FileNameFor(directory_, tableName_, engine.Settings().TableDataExtension);
  return static_cast<std::int32_t>(
      TDataFile::ReadClosedHeader(engine, path, directory_.IsMemory(), directory_.DisplayName()).BlobBlockSize());
}

// Rebuilds the primary index inside BeginWrite and EndWrite. It resets the record count and
// rescans every physical record, counting and keying only the records that are not deleted. For
// example, 5 physical records with 2 deleted give a count of 3 and three keys. EndWrite runs on
// both the success and failure paths, but IndexesRebuilt runs only on success. The change counters
// and bounds are refreshed afterwards because the record count may have changed.
void TDataCursor::RebuildLostIndex() {
  TDataTable &table = *table_;
  table.BeginWrite();
  try {
    TIndexFile &index = table.IndexFile();
    TDataFile &data = table.DataFile();
    index.SetIndexDef(0, TIndexFile::DefaultPrimaryIndexDef());
    const TKeyLayout primary = index.KeyLayout(0);
    TCountedTree tree(index, 0);
    TKeyPath path;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(primary.KeyLength));
    data.SetRecordCount(0);
    for (std::int32_t n = 1; n <= data.GetBufferCount(); ++n) {
      const TPin<TRecord> record = data.GetRecord(TChangeCheck::None, n, true, TReadDirection::Forward);
      if (!record->Deleted()) {
        data.IncRecordCount();
        nexora::BuildKey(primary, record->Image(), key.data());
        tree.InsertKey(key.data(), n, path);
      }
    }
    // The text index slot is reset to an empty definition.
    index.SetIndexDef(TextIndexSlot, TIndexFile::TextIndexDef({}));
    index.TouchHeader();
    table.WriteChanges({.ForceData = true, .ForceIndex = true});
  } catch (...) {
    table.EndWrite();
    throw;
  }
  table.EndWrite();
  table.IndexesRebuilt();
  SaveChangeCounters();
  firstBound_ = 1;
  lastBound_ = TableRecordCount();
}

} // namespace nexora
