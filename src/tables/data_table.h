#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "storage/blob/blob_file.h"
#include "storage/cache/table_journal.h"
#include "storage/index/index_file.h"
#include "storage/record/data_file.h"
#include "support/number_runs.h"
#include "tables/data_password.h"
#include "tables/table_definition.h"
#include "tables/table_directory.h"

namespace nexora {

class TDataSession;
class TDataTableLocks;

// How a table is opened.
struct TTableOpenMode {
  bool Exclusive = false;
  bool ReadOnly = false;
  // A temporary table: temporary extensions, files deleted when last closed.
  bool Temporary = false;
};

// How OpenTable counts and checks the open.
struct TTableOpenOptions {
  // Adds a use (a cursor's open); an uncounted open serves the directory's own work.
  bool Counted = false;
  // Runs each file's structure checks after its header is read.
  bool CheckStructure = false;
};

// How CloseTable drops a use.
struct TTableCloseOptions {
  // An exclusive temporary table's pending changes are dropped instead of written.
  bool DiscardTemporary = false;
  // Drops no use, and closes even when the directory keeps tables open.
  bool Uncounted = false;
};

// What WriteChanges does beyond writing the changed buffers.
// How a table ends its part of a transaction by writing its changes out.
struct TTableCommitOptions {
  // The transaction covers a list of tables: the table takes its own write lock.
  bool Restricted = false;
  // Asks the system to write the changed files to disk whatever the session says.
  bool ForceFlush = false;
};

struct TWriteChangesOptions {
  // Trims each cache to its limit afterwards.
  bool Trim = false;
  // Writes (in a transaction: marks) the data file's header even when nothing changed.
  bool ForceData = false;
  // Asks the system to write the changed files to disk whatever the session says.
  bool ForceFlush = false;
  // As ForceData, for the BLOB file and the index file.
  bool ForceBlob = false;
  bool ForceIndex = false;
};

// What DiscardChanges does beyond dropping every cached buffer.
struct TDiscardChangesOptions {
  bool Trim = false;
  bool RereadHeaders = false;
  bool RereadIndexDefs = false;
};

// What a user's recovery does with a table's journal.
enum class TJournalRecovery : std::uint8_t {
  // Plays a whole journal back, as the next opener would.
  Replay,
  // Deletes the journal, whole or damaged, without playing it back.
  Discard,
};

// One open table of one database directory of one session: its data, index and BLOB
// files with their caches, the password whose key enciphers it, and its lock state. It is
// shared by every cursor of the directory that opens the table, and it is the owner the
// three files report to (password, transaction state, flush and change-detection policy).
//
// Files: the directory path + the table name with each file's extension (a data extension
// on the name is replaced, any other kept). Other sessions and processes see this table's
// changes through the data file's change counter, which every change moves; this object
// looks at theirs whenever it newly takes a table-level lock (CheckFilesChanged).
//
// A table opened exclusively or whose files could only be opened for reading has no lock
// entry and takes no locks at all; exclusivity then rests with the system's sharing modes.
//
// Every write-out of a table on disk (the changes of one operation, a commit, an emptying)
// is atomic across the three files: before it overwrites or cuts any byte, the bytes it
// replaces go to the table's journal ("<table>.jnl", journal_format.h), made durable as the
// session's ForceBufferFlush asks; the journal is dropped when the write-out is complete.
// A failed write-out puts the saved bytes back at once. A journal left by a writer that
// died is settled by the next opener under the table's write lock before it reads
// anything, and by any session that newly takes a table lock while the table is open.
// In-memory and temporary tables keep no journal.
//
// A journal that does not validate is never dropped or played back in part: the table is
// refused with 8966 (NEXORA_JOURNALCORRUPT) and the journal kept until a user deals with
// it (RecoverTableJournal).
//
// Owned by its directory; requires the directory, its session and the engine to outlive
// it. Used by the thread of its session. Raises the errors of the files and their header
// checks unchanged, 8966 for a damaged journal, 10498 and 10015 for passwords, and the lock errors 10225 to 10230,
// 10241, 10242 and 10258.
class TDataTable : public TDataFileOwner, public TIndexFileContext, public TBlobFileContext {
public:
  TDataTable(TTableDirectory &directory, std::string tableName, TTableOpenMode mode = {});
  // Closes the table (uncounted); failures while closing are dropped.
  ~TDataTable() override;
  TDataTable(const TDataTable &) = delete;
  TDataTable &operator=(const TDataTable &) = delete;

  // --- lifecycle
  // Counted opens add a use. The table is read-only when asked, when a file could only be
  // opened for reading, or when its directory has no usable lock file. A missing or unreadable index file is replaced
  // by an empty one (IndexesLost()). Takes the table's lock entry unless exclusive or read-only, and re-reads the
  // headers under the table read lock, with the structure checks when asked. Any failure closes the table again and
  // passes on.
  void OpenTable(TTableOpenOptions options = {});
  // Counted closes drop a use. The files stay open while the table is in a transaction,
  // still used, or kept open by its directory (unless exclusive or uncounted); otherwise
  // pending changes of an exclusive table are written (discarded for a temporary table
  // when asked), every lock is released and the files close.
  void CloseTable(TTableCloseOptions options = {});
  // Creates the three files (the BLOB file only with BLOB fields) after the definition
  // checks, leaving the table open with one use; a journal left for files it replaces is
  // settled first, as by an opener. A failure removes every file this call created and
  // leaves the table closed.
  void CreateTable(const TTableDefinition &definition);
  // Deletes the data and index files, the BLOB file when it exists and then any journal;
  // requires the table to be closed.
  void DeleteTable();
  // Renames each existing file to the new table name with the same extension, or with
  // keepBackup to the backup extensions (replacing files of those names); requires the
  // table to be closed.
  void RenameTable(const std::string &newName, bool keepBackup);
  // Empties every open file, writes their headers and discards the caches, as one
  // write-out: a stop leaves the table as before or empty.
  void EmptyTable();
  // Deals with the table's journal on request, with the table closed here and its files
  // opened exclusively, so that nobody else uses the table meanwhile: Replay settles it
  // as an opener would (raising 8966 for a damaged one, which is kept), Discard deletes a
  // whole or damaged one without playing it back. What was found (a journal a living
  // writer holds is left alone); raises 11013 when the table is in use.
  TJournalSettlement RecoverTableJournal(TJournalRecovery recovery);

  // --- changes
  // Writes out what an operation changed (see the class comment for the change counter);
  // only marks the headers in a transaction; nothing for a read-only table.
  void WriteChanges(TWriteChangesOptions options = {});
  // Drops every cached buffer, then trims and re-reads the headers and the index
  // definitions as asked.
  void DiscardChanges(TDiscardChangesOptions options = {});
  // Whether another party moved the data file's change counter; if so every cache is
  // emptied and the index and BLOB headers re-read.
  bool CheckFilesChanged();
  // Asks the system to write the open files to disk, unless read-only or the session
  // already flushes every change.
  void FlushToDisk();

  // --- locks (no-ops without a lock entry)
  // Each "Begin" returns whether the table's files had changed (caches then emptied).
  bool BeginRead();
  void EndRead();
  bool BeginWrite();
  void EndWrite();
  bool LockRecord(std::int32_t recordNumber);
  void UnlockRecord(std::int32_t recordNumber);
  void UnlockAllRecords(bool deferredOnly);
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(std::int32_t number);
  bool UnlockSemaphore(std::int32_t number);
  bool RecordLocked(std::int32_t recordNumber) const { return heldRecords_.Contains(recordNumber); }
  bool RecordUnlockDeferred(std::int32_t recordNumber) const { return deferredRecords_.Contains(recordNumber); }
  bool TableLockHeld() const { return tableLockHeld_; }

  // --- the table's part of its directory's transactions
  void StartTransaction(bool restricted);
  // Writes out the changes; restricted: under the table's own write lock, releasing its
  // transaction byte afterwards; ForceFlush: asks the system to write the files to disk
  // too. Finally releases the deferred locks.
  void Commit(TTableCommitOptions options);
  void Rollback(bool restricted);

  // --- passwords and encryption
  // Makes the session's password with that text the table's password and returns its
  // enciphered digest, the check value a new table stores.
  TDigest SetPassword(const std::string &password);
  bool MatchPassword(const TDigest &passwordCheck) override;
  void EncryptBuffer(void *bytes, std::int32_t length);
  void DecryptBuffer(void *bytes, std::int32_t length);

  // --- state
  TTableDirectory &Directory() const { return directory_; }
  TDataSession &Session() const;
  TDataEngine &Engine() const;
  const std::string &Name() const { return tableName_; }
  void SetDisplayName(std::string name) { displayName_ = std::move(name); }
  bool IsOpen() const { return open_; }
  bool Exclusive() const { return mode_.Exclusive; }
  bool ReadOnly() const { return mode_.ReadOnly; }
  bool ForcedReadOnly() const { return forcedReadOnly_; }
  bool Temporary() const { return mode_.Temporary; }
  bool IndexesLost() const { return indexesLost_; }
  // The first cursor rebuilt the lost index file.
  void IndexesRebuilt() { indexesLost_ = false; }
  std::int32_t UseCount() const { return useCount_; }
  TDataTableLocks *LockEntry() const { return lockEntry_; }
  bool HasBlobFields() const { return dataFile_.GetBlobFieldCount() > 0; }
  TDataFile &DataFile() { return dataFile_; }
  TIndexFile &IndexFile() { return indexFile_; }
  TBlobFile &BlobFile() { return blobFile_; }
  // The full name of the file with that extension.
  std::string FileName(const std::string &extension) const;
  // The same for any table name of a directory: the directory path + the name, its data
  // extension (without regard to case) replaced by the extension, any other kept.
  static std::string FileNameFor(const TTableDirectory &directory, std::string_view tableName,
                                 const std::string &extension, bool temporary = false);
  // The name the lock file lists the table under: without path and data extension.
  std::string LockName() const;

  // --- TDataFileOwner / TBufferCacheOwner
  std::string TableName() const override;
  std::string DatabaseName() const override;
  void *CryptoContext() const override;
  bool InTransaction() const override { return inTransaction_; }
  // Set while a write on the table calls the engine's trigger or error hook: the hook's
  // code may not write to the same table.
  bool InTrigger() const { return inTrigger_; }
  void SetInTrigger(bool value) { inTrigger_ = value; }
  bool OpenedExclusively() const override { return mode_.Exclusive; }
  bool WrittenSinceFlush() const override { return writtenSinceFlush_; }
  void MarkWritten() override { writtenSinceFlush_ = true; }
  bool ForceFlush() const override;
  bool StrictChangeDetection() const override;
  // The cache's check on a miss: the table read lock, newly taken, finding others' changes.
  bool TableChanged() override;
  // Journals the bytes a write of the table's files is about to replace.
  void BeforeWrite(const TEngineFile &file, std::int64_t offset, std::int64_t length) override;
  void BeforeTruncate(const TEngineFile &file, std::int64_t size) override;

  // --- TIndexFileContext / TBlobFileContext
  std::int32_t IndexPageSize() const override { return static_cast<std::int32_t>(dataFile_.GetIndexPageSize()); }
  std::uint32_t LocaleId() const override { return dataFile_.GetLocaleId(); }
  const TFieldDef *FieldDef(std::int16_t number) const override;
  std::int32_t FieldCount() const override { return dataFile_.GetFieldCount(); }
  std::int32_t BlobBlockSize() const override { return static_cast<std::int32_t>(dataFile_.GetBlobBlockSize()); }

private:
  static std::string_view NameWithoutDataExtension(const TDataEngine &engine, std::string_view tableName,
                                                   bool temporary);
  // Names the three files and sets their options; temporary only when opening.
  void SetFileNames(bool opening);
  // Step of OpenTable: opens the index file, replacing a missing or unreadable one.
  void OpenIndexFile();
  void CreateFiles(const TTableDefinition &definition);
  void CloseFiles();
  // Writes one file's pending buffers and header (also unchanged with forceHeader),
  // flushing and trimming as the options say; whether its header was written. For each of
  // the three file formats.
  template <typename TFormatFile>
  bool WriteFileChanges(TFormatFile &file, bool forceHeader, const TWriteChangesOptions &options);
  // --- the journal
  // The journal's file name; empty for tables that keep none (in memory, temporary).
  std::string JournalName() const;
  TJournalledFiles JournalledFiles() { return {&dataFile_, &indexFile_, &blobFile_}; }
  TJournalSync JournalSync(bool forceFlush) const;
  // Saves what WriteChanges will overwrite, all at once, so that it needs one flush of
  // the journal; writes it did not foresee are saved as they come.
  void SaveWriteOut(const TWriteChangesOptions &options);
  // Before the files are opened: settles a journal left by a dead writer, under the
  // table's write lock (files opened for writing by themselves, also for a read-only
  // open); what was found. Raises 11013 when the files can be opened for reading only and
  // 8966 for a damaged journal, which is kept.
  TJournalSettlement RecoverJournal();
  // While the table is open, under a table lock just taken: settles a journal left by a
  // dead writer; whether there was one. Raises 8966 for a damaged journal.
  bool SettleLeftJournal();
  [[noreturn]] void RaiseDamagedJournal(const TJournalSettlement &settlement) const;
  // Whether a journal of either name is there.
  bool JournalLeft() const;
  // Runs settle on the table's files opened for writing by themselves, under the table's
  // write lock unless the table is opened exclusively; what settle returns.
  TJournalSettlement WithJournalledFiles(const std::function<TJournalSettlement(const TJournalledFiles &)> &settle);
  // A deleted table has nothing to roll back: its journals are dropped.
  void DropStaleJournal();
  // Releases every lock this table holds (record, table, semaphores, read, write).
  void ReleaseAllLocks();
  bool SessionReadLocksOnDemand() const;
  void SleepLockWait() const;
  bool LockDataRange(std::int64_t offset, std::int64_t length);
  // With the session's retries, LockWaitTime apart; false after the last.
  bool LockDataRangeRetrying(std::int64_t offset, std::int64_t length);
  bool UnlockDataRange(std::int64_t offset, std::int64_t length);
  [[noreturn]] void RaiseTableError(std::int32_t code) const;

  TTableDirectory &directory_;
  std::string tableName_;
  std::string displayName_;
  TTableOpenMode mode_;
  std::int32_t useCount_ = 0;
  bool open_ = false;
  bool forcedReadOnly_ = false;
  bool indexesLost_ = false;
  bool inTransaction_ = false;
  bool inTrigger_ = false;
  bool writtenSinceFlush_ = false;
  TDataTableLocks *lockEntry_ = nullptr;
  TNumberRuns heldRecords_;
  TNumberRuns deferredRecords_;
  bool tableLockHeld_ = false;
  bool tableLockDeferred_ = false;
  std::set<std::int32_t> semaphores_;
  TBorrowedPassword password_;
  TDataFile dataFile_;
  TIndexFile indexFile_;
  TBlobFile blobFile_;
  // Covers the three files above.
  TTableJournal journal_;
};

} // namespace nexora
