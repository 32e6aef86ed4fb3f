/*
 * Runs the life of one table's three files: it names them from the directory path and table name,
 * and it opens, closes, creates, deletes, renames and empties them. OpenTable and CreateTable
 * settle any journal left by a dead writer before reading or replacing the files. useCount_ and
 * open_ are shared by every path: counted opens and closes pair up, while uncounted closes (the
 * destructor, a failed open) leave the count alone. Errors are raised through the engine, carrying
 * the database and table names.
 */
#include "tables/data_table.h"

#include "engine/engine_error.h"
#include "support/short_text.h"
#include "tables/data_session.h"
#include "tables/directory_locks.h"
#include "tables/table_file_name.h"

namespace nexora {

// The name is trimmed and cut once here. The files start with empty names, which SetFileNames
// fills before every open, create, delete or rename.
TDataTable::TDataTable(TTableDirectory &directory, std::string tableName, TTableOpenMode mode)
    : directory_(directory), tableName_(CutText(TrimText(tableName))), mode_(mode),
      dataFile_(directory.Session().Engine(), std::string(), directory.IsMemory(), *this),
      indexFile_(directory.Session().Engine(), std::string(), directory.IsMemory(), *this, *this),
      blobFile_(directory.Session().Engine(), std::string(), directory.IsMemory(), *this, *this),
      journal_(directory.Session().Engine(), JournalledFiles()) {}

TDataTable::~TDataTable() {
  try {
    // Clearing the transaction flag and the use count lets the uncounted close below get past its
    // keep-open checks, so locks are released and pending exclusive changes are written.
    inTransaction_ = false;
    useCount_ = 0;
    CloseTable({.Uncounted = true});
  } catch (const std::exception &) {
    // A table being destroyed cannot report; its files are closed below regardless.
  }
  // Runs even when CloseTable threw partway, so no file stays open after the table is gone.
  CloseFiles();
}

TDataSession &TDataTable::Session() const { return directory_.Session(); }

TDataEngine &TDataTable::Engine() const { return directory_.Session().Engine(); }

// A display name, once set, wins over the stored table name.
std::string TDataTable::TableName() const { return displayName_.empty() ? tableName_ : displayName_; }

std::string TDataTable::DatabaseName() const { return directory_.DisplayName(); }

bool TDataTable::ForceFlush() const { return Session().ForceBufferFlush(); }

bool TDataTable::StrictChangeDetection() const { return Session().StrictChangeDetection(); }

bool TDataTable::TableChanged() { return BeginRead(); }

const TFieldDef *TDataTable::FieldDef(std::int16_t number) const {
  // Field numbers are 1-based. Zero, a negative number or one above the field count gives null.
  return number >= 1 && number <= dataFile_.GetFieldCount() ? dataFile_.GetFieldDef(number) : nullptr;
}

void TDataTable::RaiseTableError(std::int32_t code) const {
  Engine().RaiseError(static_cast<TErrorCode>(code),
                      TErrorNames{.DatabaseName = DatabaseName(), .TableName = TableName()});
}

std::string_view TDataTable::NameWithoutDataExtension(const TDataEngine &engine, std::string_view tableName,
                                                      bool temporary) {
  const TEngineSettings &settings = engine.Settings();
  const std::string &dataExtension = temporary ? settings.TableDataTempExtension : settings.TableDataExtension;
  // A name ending in the data extension loses it. A name without that ending comes back whole,
  // because an empty optional falls back to the given name.
  return WithoutDataExtension(tableName, dataExtension).value_or(tableName);
}

std::string TDataTable::FileNameFor(const TTableDirectory &directory, std::string_view tableName,
                                    const std::string &extension, bool temporary) {
  // Trimming comes first, so trailing blanks cannot hide the data extension from the match.
  const std::string name = TrimText(tableName);
  return TableFileName(directory.Path(), NameWithoutDataExtension(directory.Session().Engine(), name, temporary),
                       extension);
}

std::string TDataTable::FileName(const std::string &extension) const {
  return FileNameFor(directory_, tableName_, extension, mode_.Temporary);
}

std::string TDataTable::LockName() const {
  std::string_view name = NameWithoutDataExtension(Engine(), tableName_, mode_.Temporary);
  // Keeps only what follows the last slash. For "a/b/orders" the slash is at 3 and the result is
  // "orders"; a name with no slash is kept whole.
  const std::size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

void TDataTable::SetFileNames(bool opening) {
  const TEngineSettings &settings = Engine().Settings();
  const bool temporary = mode_.Temporary;
  const bool inMemory = directory_.IsMemory();
  const auto name = [&](TEngineFile &file, const std::string &extension, const std::string &tempExtension) {
    file.SetName(FileName(temporary ? tempExtension : extension), inMemory);
    file.SetExclusive(mode_.Exclusive);
    file.SetReadOnly(mode_.ReadOnly);
    // Files are marked temporary only on an open, so creating, deleting or renaming a temporary
    // table's files never flags them for deletion at close.
    file.SetTemporary(temporary && opening);
    file.SetDatabaseName(DatabaseName());
  };
  name(dataFile_, settings.TableDataExtension, settings.TableDataTempExtension);
  name(indexFile_, settings.TableIndexExtension, settings.TableIndexTempExtension);
  name(blobFile_, settings.TableBlobExtension, settings.TableBlobTempExtension);
}

void TDataTable::OpenTable(TTableOpenOptions options) {
  if (options.Counted) {
    // The use is counted before the open_ check, so every cursor opening an already open table
    // adds one.
    ++useCount_;
  }
  if (open_) {
    return;
  }
  indexesLost_ = false;
  // open_ is set before any work so that the CloseTable in the outer catch does not return early
  // and does close what was opened.
  open_ = true;
  try {
    SetFileNames(true);
    // Settled before any file is opened, so the headers read below already include replayed bytes.
    RecoverJournal();
    dataFile_.OpenFile();
    OpenIndexFile();
    if (HasBlobFields()) {
      blobFile_.OpenFile();
    }
    const bool blobOpen = blobFile_.IsOpen();
    forcedReadOnly_ =
        dataFile_.ForcedReadOnly() || indexFile_.ForcedReadOnly() || (blobOpen && blobFile_.ForcedReadOnly());
    // Without a usable lock file no other party could notice this table's writes.
    mode_.ReadOnly = mode_.ReadOnly || forcedReadOnly_ || directory_.ReadOnly() || dataFile_.ReadOnly() ||
                     indexFile_.ReadOnly() || (blobOpen && blobFile_.ReadOnly());
    lockEntry_ = nullptr;
    if (!mode_.Exclusive && !forcedReadOnly_ && !mode_.ReadOnly) {
      // Only a shared, writable table takes a lock entry; the others take no locks at all.
      lockEntry_ = &directory_.Locks().GetTableLocks(LockName());
    }
    // The read lock is released on both paths below, but only when this open actually took it.
    const bool tookReadLock = lockEntry_ != nullptr && lockEntry_->ReadLock();
    try {
      dataFile_.ReadHeader();
      indexFile_.ReadHeader();
      if (blobOpen) {
        blobFile_.ReadHeader();
      }
      if (options.CheckStructure) {
        dataFile_.VerifyStructure();
        if (!indexesLost_) {
          indexFile_.VerifyStructure();
        }
        if (blobOpen) {
          blobFile_.VerifyStructure();
        }
      }
    } catch (...) {
      if (tookReadLock) {
        lockEntry_->ReadUnlock();
      }
      throw;
    }
    if (tookReadLock) {
      lockEntry_->ReadUnlock();
    }
    // A read-only table gets an empty journal name and so writes no journal.
    journal_.SetName(mode_.ReadOnly ? std::string() : JournalName());
  } catch (...) {
    // The failed open is no use: closing must not find the table still used by it.
    if (options.Counted && useCount_ > 0) {
      // The counted use is undone first; the uncounted close then closes the files without
      // touching the count again.
      --useCount_;
    }
    CloseTable({.Uncounted = true});
    throw;
  }
}

void TDataTable::OpenIndexFile() {
  try {
    indexFile_.OpenFile();
    return;
  } catch (const ENEXORAEngineError &error) {
    // A missing file, or one too short to hold what its header promises, is rebuilt. A read
    // the system failed (an I/O error, with its errno behind it) says nothing about the
    // file's bytes: rebuilding would throw away every index of a file that may be whole.
    const bool unreadable = error.ErrorCode() == NEXORA_READERR && error.OSErrorNumber() == 0;
    if (error.ErrorCode() != NEXORA_OSENOENT && !unreadable) {
      throw;
    }
  }
  // The replacement file gets only a header and the index definitions, then is closed and opened
  // again through the normal OpenFile path.
  indexesLost_ = true;
  indexFile_.CreateFile();
  indexFile_.WriteHeader(true);
  indexFile_.WriteIndexDefs(true);
  indexFile_.CloseFile();
  indexFile_.OpenFile();
}

void TDataTable::CloseTable(TTableCloseOptions options) {
  if (!open_) {
    return;
  }
  // An uncounted close never drops a use, so a cursor's counted open survives it.
  if (!options.Uncounted && useCount_ > 0) {
    --useCount_;
  }
  if (inTransaction_ || useCount_ > 0 || (directory_.KeepTablesOpen() && !options.Uncounted && !mode_.Exclusive)) {
    return;
  }
  // Only an exclusive, writable table still has unwritten changes at this point, because shared
  // tables write each operation out as it happens.
  if (mode_.Exclusive && !mode_.ReadOnly && dataFile_.IsOpen()) {
    if (mode_.Temporary && options.DiscardTemporary) {
      DiscardChanges({.Trim = true});
    } else {
      WriteChanges({.Trim = true});
    }
  }
  ReleaseAllLocks();
  CloseFiles();
  // Cleared so that a closed table journals nothing.
  journal_.SetName({});
  indexesLost_ = false;
  writtenSinceFlush_ = false;
  open_ = false;
}

void TDataTable::CloseFiles() {
  indexFile_.CloseFile();
  blobFile_.CloseFile();
  dataFile_.CloseFile();
}

void TDataTable::CreateTable(const TTableDefinition &definition) {
  ++useCount_;
  // A created table stays open with the one use added above, as after a counted open.
  open_ = true;
  try {
    SetFileNames(false);
    // The files replaced may have a journal left: settled first, so that a failed creation
    // leaves them as an opener would.
    RecoverJournal();
    CreateFiles(definition);
    journal_.SetName(JournalName());
  } catch (...) {
    open_ = false;
    // Undone here directly rather than through CloseTable, which would try to write and release
    // locks for files that may not exist.
    --useCount_;
    throw;
  }
}

void TDataTable::DeleteTable() {
  SetFileNames(false);
  dataFile_.DeleteFile();
  indexFile_.DeleteFile();
  // A table without BLOB fields has no BLOB file, so its absence is not an error.
  if (blobFile_.Exists()) {
    blobFile_.DeleteFile();
  }
  // Runs after the files are gone, so no journal outlives the table it would roll back.
  DropStaleJournal();
}

void TDataTable::RenameTable(const std::string &newName, bool keepBackup) {
  SetFileNames(false);
  const TEngineSettings &settings = Engine().Settings();
  const std::string newTableName = CutText(TrimText(newName));
  const auto rename = [&](TEngineFile &file, const std::string &extension, const std::string &backupExtension) {
    if (!file.Exists()) {
      return;
    }
    if (keepBackup) {
      // The backup name comes from the current table name with the backup extension.
      TEngineFile backup(Engine(), FileName(backupExtension), directory_.IsMemory());
      // Any older backup is deleted first so that the rename has a free target.
      if (backup.Exists()) {
        backup.DeleteFile();
      }
      file.RenameFile(backup.Name());
    } else {
      file.RenameFile(FileNameFor(directory_, newTableName, extension, mode_.Temporary));
    }
  };
  rename(dataFile_, settings.TableDataExtension, settings.TableDataBackupExtension);
  rename(indexFile_, settings.TableIndexExtension, settings.TableIndexBackupExtension);
  rename(blobFile_, settings.TableBlobExtension, settings.TableBlobBackupExtension);
  // A journal not yet settled belongs to the files: it moves with them (backups keep none).
  if (const std::string journalName = JournalName(); !keepBackup && !journalName.empty()) {
    TEngineFile journalFile(Engine(), journalName, false);
    const std::string extension(journal::Extension);
    if (JournalExists(journalName)) {
      journalFile.RenameFile(FileNameFor(directory_, newTableName, extension, mode_.Temporary));
    }
  }
  if (!keepBackup) {
    // With keepBackup the files become backups and the table keeps its name.
    tableName_ = newTableName;
  }
}

void TDataTable::EmptyTable() {
  try {
    dataFile_.EmptyFile();
    indexFile_.EmptyFile();
    // The BLOB file is emptied only when it is open, which is only for a table with BLOB fields.
    if (blobFile_.IsOpen()) {
      blobFile_.EmptyFile();
    }
    // The emptied files' headers are written in the same write-out, before its journal
    // goes: a stop in between must not find the files cut and their headers old.
    WriteChanges({.ForceData = true, .ForceBlob = true, .ForceIndex = true});
  } catch (...) {
    // Re-reads headers and index definitions, because the in-memory ones already describe empty
    // files that were never written.
    DiscardChanges({.Trim = true, .RereadHeaders = true, .RereadIndexDefs = true});
    throw;
  }
  // The journal is finished only after the whole write-out succeeded. The caches are then dropped,
  // so later reads come from the emptied files.
  journal_.Finish(JournalSync(false));
  DiscardChanges({.Trim = true});
}

} // namespace nexora
