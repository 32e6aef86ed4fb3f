#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/attachment.h"
#include "support/safe_object.h"
#include "tables/data_table.h"
#include "tables/directory_locks.h"
#include "tables/session_paths.h"
#include "tables/table_directory.h"

namespace nexora {

// How a directory's transaction is committed.
struct TDirectoryCommitOptions {
  // Asks the system to write the committed tables' files to disk whatever the session says.
  bool ForceFlush = false;
};

// A database directory opened by a local session: the session's table objects of that
// directory (sorted by name, without regard to case), the lock-file manager and the
// directory's transactions. The directory is read-only when no writable lock file could be
// had; its tables then open and read without locks, and creating, renaming or deleting a
// table raises 11013.
//
// Owned by its session (OpenDirectory / CloseDirectory); the last close
// rolls back an open transaction and closes every table and the lock file. Used by the
// thread of its session. Raises 11013 for conflicting opens and for changes in a read-only
// directory, and passes on what the tables, the lock manager and the files raise.
class TDataDirectory : public TSafeObject, public TTableDirectory {
public:
  // Stores the session, the path as given and the name cut to 60 characters, and opens
  // the lock file (in memory for the "Memory" database).
  TDataDirectory(TDataSession &session, std::string path, std::string_view databaseName);
  ~TDataDirectory() override;

  // --- TTableDirectory
  TDataSession &Session() const override { return session_; }
  const std::string &Path() const override { return path_; }
  bool IsMemory() const override { return IsMemoryDatabaseName(databaseName_); }
  std::string DisplayName() const override;
  std::vector<std::string> ListTables() const override;
  bool ReadOnly() const override { return readOnly_; }
  bool KeepTablesOpen() const override { return keepTablesOpen_; }
  bool InTransaction() const override { return inTransaction_; }
  bool RestrictedTransaction() const override { return restricted_; }
  TDataDirectoryLocks &Locks() override { return *locks_; }

  const std::string &DatabaseName() const { return databaseName_; }
  void SetKeepTablesOpen(bool value) { keepTablesOpen_ = value; }
  // The opens that reference the directory.
  std::int32_t References() const { return references_; }
  void AddReference() { ++references_; }
  // One reference fewer; the count left.
  std::int32_t DropReference() { return references_ > 0 ? --references_ : 0; }

  // What a higher layer keeps with the directory (its database component), freed first
  // when the directory goes; setting another frees the one before.
  TAttachment *Component() const { return component_.get(); }
  void SetComponent(std::unique_ptr<TAttachment> component) { component_ = std::move(component); }

  // --- the table registry
  // The table object of that name, or null.
  TDataTable *FindTable(std::string_view tableName) const;
  // Opens the table (counted) or adds a use of the table already open here; 11013 when
  // either this request or the open table is exclusive.
  TDataTable &OpenTable(std::string_view tableName, TTableOpenMode mode = {}, bool checkStructure = true);
  // Drops one use; the table object goes when its files close.
  void CloseTable(TDataTable &table);
  // Creates the table's files; 11013 when the table is open here, the directory is in a
  // transaction or read-only. The new table is closed afterwards.
  void CreateTable(std::string_view tableName, const TTableDefinition &definition);
  void DeleteTable(std::string_view tableName);
  // TDataTable::RecoverTableJournal for a table not open here (11013 when it is).
  TJournalSettlement RecoverTable(std::string_view tableName, TJournalRecovery recovery);
  void RenameTable(std::string_view tableName, std::string_view newName);
  bool TableExists(std::string_view tableName) const;
  // Raises 11013 for that table when the directory is read-only.
  void CheckWritable(std::string_view tableName) const;

  // --- transactions over all open tables, or a list of tables (restricted)
  void StartTransaction(const std::optional<std::vector<std::string>> &tableNames = std::nullopt);
  // ForceFlush: the committed tables' files are also written to disk by the system.
  void Commit(TDirectoryCommitOptions options = {});
  void Rollback();

private:
  TDataTable &OpenTableObject(std::string_view tableName, TTableOpenMode mode, TTableOpenOptions options);
  std::vector<std::unique_ptr<TDataTable>>::iterator Position(std::string_view tableName);
  // 11013 when the table is open here or the directory cannot change tables.
  void CheckTableChangeAllowed(std::string_view tableName) const;
  // Frees table objects whose files closed.
  void DropClosedTables();
  // Leaves the transaction and closes tables no cursor uses any more.
  void EndTransaction();
  [[noreturn]] void RaiseAccessDenied(std::string_view tableName) const;

  TDataSession &session_;
  std::string path_;
  std::string databaseName_;
  std::int32_t references_ = 0;
  bool keepTablesOpen_ = false;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  bool readOnly_ = false;
  bool inTransaction_ = false;
  bool restricted_ = false;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<TDataTable *> transactionTables_;
  std::unique_ptr<TAttachment> component_;
};

// How OpenDirectory finds or makes a directory.
struct TDirectoryOpenOptions {
  // An open directory is reused only when its database name matches too.
  bool MatchByName = false;
  // A new directory keeps its tables open after their last use.
  bool KeepTablesOpen = false;
};

// The session's directory of that path (and, with MatchByName, database name) with one
// more reference, or a new one (see TDataSession::DirectoryPathFor for the path rules).
TDataDirectory &OpenDirectory(TDataSession &session, std::string_view databaseName, std::string_view path,
                              TDirectoryOpenOptions options = {});
// Drops one reference; at the last the directory is closed and freed. A directory that is
// no longer its session's is left alone.
void CloseDirectory(TDataDirectory &directory);

} // namespace nexora
