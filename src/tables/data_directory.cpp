/*
 * Manages one database directory of a session: its table objects, kept ordered by trimmed
 * upper-cased name, table file operations and the directory's transactions. Every open goes
 * through OpenTableObject, which reuses an open object or inserts a new one at its ordered
 * position. Closing a table and ending a transaction both free unused objects through
 * DropClosedTables. A transaction covers either all open tables under the lock manager's
 * all-transactions lock or a named list sorted by lock slot. OpenDirectory and CloseDirectory
 * count the references to directories the session owns.
 */
#include "tables/data_directory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "storage/file/file_registry.h"
#include "support/short_text.h"
#include "tables/data_session.h"
#include "tables/table_file_name.h"

namespace nexora {

namespace {

// The form under which two table names are the same table.
std::string TableKey(std::string_view tableName) { return UpperText1252(TrimText(tableName)); }

// The table of a data file's name; nothing for a file of another kind.
std::optional<std::string> DataFileTableName(std::string_view fileName, const std::string &dataExtension) {
  const std::optional<std::string_view> name = WithoutDataExtension(fileName, dataExtension);
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

} // namespace

// The lock manager is built with this directory, and whether it is unusable decides read-only for
// the directory's whole life; nothing else here assigns readOnly_.
TDataDirectory::TDataDirectory(TDataSession &session, std::string path, std::string_view databaseName)
    : session_(session), path_(std::move(path)), databaseName_(CutName(databaseName)) {
  locks_ = std::make_unique<TDataDirectoryLocks>(*this);
  readOnly_ = locks_->Unusable();
}

// The steps run in order: the component goes first, then any open transaction is rolled back while
// the table objects still exist, then the tables are destroyed, and the lock manager goes last.
TDataDirectory::~TDataDirectory() {
  component_.reset();
  try {
    Rollback();
  } catch (const std::exception &) {
    // Closing cannot report; the tables discard their buffers as they close below.
  }
  tables_.clear();
  locks_.reset();
}

std::string TDataDirectory::DisplayName() const {
  if (Path().empty()) {
    return DatabaseName();
  }
  // Drops the path's last character, so "data/" gives "data". A one-character path is returned
  // whole.
  return Path().size() > 1 ? Path().substr(0, Path().size() - 1) : Path();
}

std::vector<std::string> TDataDirectory::ListTables() const {
  const std::string &dataExtension = Session().Engine().Settings().TableDataExtension;
  std::vector<std::string> names;
  if (IsMemory()) {
    for (const std::string &fileName : FilesOf(Session().Engine()).MemoryFileNames()) {
      // Memory files are matched by a case-insensitive prefix of this directory's path. Only names
      // with no further '/' after that prefix, that is, files directly in this directory, count.
      if (fileName.size() < Path().size() || !SameText(std::string_view(fileName).substr(0, Path().size()), Path())) {
        continue;
      }
      const std::string_view rest = std::string_view(fileName).substr(Path().size());
      if (rest.find('/') == std::string_view::npos) {
        if (std::optional<std::string> name = DataFileTableName(rest, dataExtension)) {
          names.push_back(std::move(*name));
        }
      }
    }
  } else {
    std::error_code error;
    // An empty path lists the current directory. The error_code overloads let a missing directory
    // yield an empty list instead of throwing.
    for (const auto &entry : std::filesystem::directory_iterator(Path().empty() ? "." : Path(), error)) {
      if (entry.is_regular_file(error)) {
        if (std::optional<std::string> name = DataFileTableName(entry.path().filename().string(), dataExtension)) {
          names.push_back(std::move(*name));
        }
      }
    }
  }
  // The sort is by plain byte order, not by the case-insensitive key the registry uses.
  std::sort(names.begin(), names.end());
  return names;
}

// --- the table registry

std::vector<std::unique_ptr<TDataTable>>::iterator TDataDirectory::Position(std::string_view tableName) {
  // The binary search depends on tables_ staying ordered by TableKey. The only insertion, in
  // OpenTableObject, uses this position.
  const std::string key = TableKey(tableName);
  return std::lower_bound(tables_.begin(), tables_.end(), key, [](const auto &table, const std::string &wanted) {
    return TableKey(table->Name()) < wanted;
  });
}

TDataTable *TDataDirectory::FindTable(std::string_view tableName) const {
  const std::string key = TableKey(tableName);
  // This is a linear scan rather than Position's binary search. Both compare trimmed, upper-cased
  // names, so " Data " and "DATA" find the same object.
  const auto found =
      std::find_if(tables_.begin(), tables_.end(), [&](const auto &table) { return TableKey(table->Name()) == key; });
  return found == tables_.end() ? nullptr : found->get();
}

void TDataDirectory::RaiseAccessDenied(std::string_view tableName) const {
  Session().Engine().RaiseError(NEXORA_OSEACCES,
                                TErrorNames{.DatabaseName = DisplayName(), .TableName = std::string(tableName)});
}

TDataTable &TDataDirectory::OpenTable(std::string_view tableName, TTableOpenMode mode, bool checkStructure) {
  return OpenTableObject(tableName, mode, {.Counted = true, .CheckStructure = checkStructure});
}

TDataTable &TDataDirectory::OpenTableObject(std::string_view tableName, TTableOpenMode mode,
                                            TTableOpenOptions options) {
  if (TDataTable *open = FindTable(tableName)) {
    // An exclusive request fails against any object already open, and any request fails against an
    // object opened exclusively.
    if (mode.Exclusive || open->Exclusive()) {
      RaiseAccessDenied(tableName);
    }
    open->OpenTable(options);
    return *open;
  }
  auto created = std::make_unique<TDataTable>(*this, std::string(tableName), mode);
  // The object is in the registry before its files open. If opening throws, DropClosedTables
  // removes it because it is not open, unless a transaction lists it.
  TDataTable &table = **tables_.insert(Position(tableName), std::move(created));
  try {
    table.OpenTable(options);
  } catch (...) {
    DropClosedTables();
    throw;
  }
  return table;
}

void TDataDirectory::CloseTable(TDataTable &table) {
  table.CloseTable();
  DropClosedTables();
}

void TDataDirectory::DropClosedTables() {
  // A table of a transaction that is still open (its commit failed) stays until the
  // transaction's Commit or Rollback ends it.
  std::erase_if(tables_, [&](const auto &table) {
    return !table->IsOpen() && std::find(transactionTables_.begin(), transactionTables_.end(), table.get()) ==
                                   transactionTables_.end();
  });
}

void TDataDirectory::CheckWritable(std::string_view tableName) const {
  if (readOnly_) {
    RaiseAccessDenied(tableName);
  }
}

void TDataDirectory::CheckTableChangeAllowed(std::string_view tableName) const {
  CheckWritable(tableName);
  // Changes are refused while an object of this name is open here, and during any transaction,
  // even one that covers other tables.
  if (FindTable(tableName) != nullptr || inTransaction_) {
    RaiseAccessDenied(tableName);
  }
}

void TDataDirectory::CreateTable(std::string_view tableName, const TTableDefinition &definition) {
  CheckTableChangeAllowed(tableName);
  // A temporary, unregistered table object does the work and is destroyed on return, so nothing is
  // added to tables_.
  TDataTable table(*this, std::string(tableName));
  table.CreateTable(definition);
}

void TDataDirectory::DeleteTable(std::string_view tableName) {
  CheckTableChangeAllowed(tableName);
  TDataTable(*this, std::string(tableName)).DeleteTable();
}

TJournalSettlement TDataDirectory::RecoverTable(std::string_view tableName, TJournalRecovery recovery) {
  CheckTableChangeAllowed(tableName);
  return TDataTable(*this, std::string(tableName)).RecoverTableJournal(recovery);
}

void TDataDirectory::RenameTable(std::string_view tableName, std::string_view newName) {
  CheckTableChangeAllowed(tableName);
  // The new name must not be open here either.
  CheckTableChangeAllowed(newName);
  TDataTable(*this, std::string(tableName)).RenameTable(std::string(newName), false);
}

bool TDataDirectory::TableExists(std::string_view tableName) const {
  TDataEngine &engine = Session().Engine();
  // This only checks whether the data file exists, on disk or in memory, under the name the table
  // would use.
  return TEngineFile(engine, TDataTable::FileNameFor(*this, tableName, engine.Settings().TableDataExtension),
                     IsMemory())
      .Exists();
}

// --- transactions

void TDataDirectory::StartTransaction(const std::optional<std::vector<std::string>> &tableNames) {
  // A read-only directory or a running transaction turns the call into a silent no-op, not an
  // error.
  if (readOnly_ || inTransaction_) {
    return;
  }
  restricted_ = tableNames.has_value();
  if (!restricted_) {
    // Unrestricted: takes the directory-wide transaction lock and covers every table open at this
    // moment. Tables opened later are not added.
    locks_->LockAllTransactions();
    for (const auto &table : tables_) {
      transactionTables_.push_back(table.get());
    }
  } else {
    for (const std::string &name : *tableNames) {
      // A table not yet open is opened for the transaction alone (uncounted): it closes when
      // the transaction ends, unless a cursor opens it meanwhile.
      TDataTable *table = &OpenTableObject(name, {}, {.CheckStructure = true});
      if (std::find(transactionTables_.begin(), transactionTables_.end(), table) == transactionTables_.end()) {
        transactionTables_.push_back(table);
      }
    }
    // One order for every session, so that two restricted transactions cannot deadlock.
    std::sort(transactionTables_.begin(), transactionTables_.end(), [](TDataTable *a, TDataTable *b) {
      // Tables without a lock entry sort as slot 0.
      const std::int32_t slotA = a->LockEntry() ? a->LockEntry()->Slot() : 0;
      const std::int32_t slotB = b->LockEntry() ? b->LockEntry()->Slot() : 0;
      return slotA < slotB;
    });
  }
  inTransaction_ = true;
  try {
    for (TDataTable *table : transactionTables_) {
      table->StartTransaction(restricted_);
    }
  } catch (...) {
    // Rolls back every listed table, including ones that never started, and swallows each rollback
    // failure.
    for (TDataTable *table : transactionTables_) {
      try {
        table->Rollback(restricted_);
      } catch (const std::exception &) {
        // The start's own failure is the one to report.
      }
    }
    if (!restricted_) {
      locks_->UnlockAllTransactions();
    }
    EndTransaction();
    throw;
  }
}

void TDataDirectory::Commit(TDirectoryCommitOptions options) {
  if (!inTransaction_) {
    return;
  }
  if (restricted_) {
    // Each table takes its own write lock; a refusal leaves the transaction open with the
    // tables not yet committed, for a later Commit or Rollback.
    for (TDataTable *table : transactionTables_) {
      table->Commit({.Restricted = true, .ForceFlush = options.ForceFlush});
    }
    EndTransaction();
    return;
  }
  // An unrestricted commit holds every table's write lock across all the table commits. Unlike the
  // restricted path, a failure still releases the locks and ends the transaction before
  // rethrowing.
  locks_->WriteLockAllTables();
  try {
    for (TDataTable *table : transactionTables_) {
      table->Commit({.ForceFlush = options.ForceFlush});
    }
  } catch (...) {
    locks_->WriteUnlockAllTables();
    locks_->UnlockAllTransactions();
    EndTransaction();
    throw;
  }
  locks_->WriteUnlockAllTables();
  locks_->UnlockAllTransactions();
  EndTransaction();
}

void TDataDirectory::Rollback() {
  if (!inTransaction_) {
    return;
  }
  // Every table is rolled back even if one fails. The first failure is rethrown only after the
  // locks are released and the transaction has ended.
  std::exception_ptr failure;
  for (TDataTable *table : transactionTables_) {
    try {
      table->Rollback(restricted_);
    } catch (...) {
      if (!failure) {
        failure = std::current_exception();
      }
    }
  }
  if (!restricted_) {
    locks_->UnlockAllTransactions();
  }
  EndTransaction();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void TDataDirectory::EndTransaction() {
  inTransaction_ = false;
  restricted_ = false;
  transactionTables_.clear();
  for (const auto &table : tables_) {
    // A table with no counted users is closed unless the directory keeps tables open. This is what
    // closes the uncounted opens that StartTransaction made.
    if (table->UseCount() == 0 && !KeepTablesOpen()) {
      table->CloseTable({.Uncounted = true});
    }
  }
  DropClosedTables();
}

TDataDirectory &OpenDirectory(TDataSession &session, std::string_view databaseName, std::string_view path,
                              TDirectoryOpenOptions options) {
  const std::string directoryPath = TDataSession::DirectoryPathFor(databaseName, path);
  TDataDirectory *directory = nullptr;
  // Directories match by case-insensitive path. With MatchByName, the trimmed database names must
  // also match case-insensitively, so two names on one path get separate directories.
  for (const TOwnedDirectory &open : session.Directories()) {
    if (SameText(open->Path(), directoryPath) &&
        (!options.MatchByName || SameText(TrimText(open->DatabaseName()), TrimText(databaseName)))) {
      directory = open.get();
      break;
    }
  }
  if (directory == nullptr) {
    directory = &session.AddDirectory(TOwnedDirectory(new TDataDirectory(session, directoryPath, databaseName)));
    // KeepTablesOpen applies only to a newly made directory; a reused directory keeps its own
    // setting.
    directory->SetKeepTablesOpen(options.KeepTablesOpen);
  }
  directory->AddReference();
  return *directory;
}

void CloseDirectory(TDataDirectory &directory) {
  const auto &open = directory.Session().Directories();
  // Only a directory its session still lists is counted down. It is freed when the count reaches
  // 0.
  const bool owned =
      std::any_of(open.begin(), open.end(), [&](const TOwnedDirectory &entry) { return entry.get() == &directory; });
  if (owned && directory.DropReference() == 0) {
    directory.Session().FreeDirectory(directory);
  }
}

void TDirectoryDeleter::operator()(TDataDirectory *directory) const { delete directory; }

} // namespace nexora
