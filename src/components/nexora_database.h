#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/component_owner.h"
#include "dataset/custom_connection.h"
#include "tables/data_directory.h"

namespace nexora {

class TNEXORASession;
class TNEXORAEngine;

// How a database commits its transaction.
struct TCommitOptions {
  // Asks the system to write the committed tables' files to disk.
  bool ForceFlush = true;
};

// The database component: connects one database name to one directory object of its
// session's engine session. A permanent database is made by the program; a temporary one
// by its session for a dataset that names a path or an unknown database (owned by the
// session, freed when its last use ends unless it keeps its connection).
//
// Joins its session's list from construction to destruction; a session destroyed before
// its permanent databases hands them to the default session. Datasets register as its DataSets while they
// use it; disconnecting closes them (CloseForDatabase), last first. Raises EDatabaseError
// with the fixed messages of the database rules and passes on the engine's errors. Used
// by the thread of its session.
class TNEXORADatabase : public TCustomConnection, public TSessionNameUser {
public:
  // A permanent database of the session (the default session unless given), optionally
  // placed in an owner.
  explicit TNEXORADatabase(TNEXORASession &session, TComponentOwner *owner = nullptr);
  TNEXORADatabase();
  // Disconnects (errors are dropped: a destructor cannot report) and leaves the session.
  ~TNEXORADatabase() override;

  // The session the database is in; null only after the default session went away first.
  TNEXORASession *Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  // Datasets using the database through their session (OpenDatabase minus CloseDatabase).
  int UseCount() const { return useCount_; }
  // The directory object while connected, else null.
  TDataDirectory *DirectoryObject() const { return directoryObject_; }
  // Connects a disconnected database to a directory object opened elsewhere (for trigger
  // events): DatabaseName and Directory become the directory's, and disconnecting leaves
  // the directory open.
  void BindDirectory(TDataDirectory &directory);
  bool Borrowed() const { return borrowed_; }

  // --- properties
  std::string_view EngineVersion() const;
  const std::string &DatabaseName() const { return databaseName_; }
  // "/" becomes "\"; only while disconnected; a permanent database may not be named like a
  // path; a database of that name already in the session is refused when permanent or in
  // use, and freed when temporary and unused.
  void SetDatabaseName(std::string_view value);
  // Stored with "\" for "/", trimmed, without trailing "\" (a lone root "\" stays); only
  // while disconnected.
  const std::string &Directory() const { return directory_; }
  void SetDirectory(std::string_view value);
  bool KeepConnection() const { return keepConnection_; }
  // false while no dataset uses the database disconnects it.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  // Only while disconnected; handed to the directory object when connecting.
  void SetKeepTablesOpen(bool value);
  // Empty: the session the database is in. Only while disconnected; the database moves to
  // the session of that name when one exists.
  const std::string &SessionName() const override { return sessionName_; }
  void SetSessionName(std::string_view value) override;

  // --- transactions of the directory
  bool InTransaction() const { return directoryObject_ != nullptr && directoryObject_->InTransaction(); }
  // All open tables, or the listed ones. Requires a connection and no transaction.
  void StartTransaction(const std::optional<std::vector<std::string>> &tableNames = std::nullopt);
  // Both require a transaction.
  void Commit(TCommitOptions options = {});
  void Rollback();

  // --- uses by datasets (the session's OpenDatabase and CloseDatabase)
  void AddUse() { ++useCount_; }
  // One use fewer (never below 0); the uses left.
  int DropUse() { return useCount_ > 0 ? --useCount_ : 0; }
  // Set while its session frees it, so that datasets closed meanwhile do not free it again.
  bool BeingFreed() const { return beingFreed_; }
  void SetBeingFreed() { beingFreed_ = true; }

protected:
  bool GetConnected() const override { return directoryObject_ != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;

private:
  friend class TNEXORASession;
  struct TTemporaryTag {};
  // A temporary database of the session.
  TNEXORADatabase(TNEXORASession &session, TTemporaryTag);

  void CheckDisconnected() const;
  void CheckTransactionState(bool wanted) const;
  // The session named SessionName (this one's when empty); moves there when it is another.
  void JoinNamedSession();
  // Frees a temporary, unused database of that name in the session, refuses any other.
  void ClaimName(TNEXORASession &session, std::string_view name);
  // Leaves the current session for the given one (none: the session is going away).
  void MoveTo(TNEXORASession *session);

  TNEXORASession *session_;
  TComponentOwner *owner_ = nullptr;
  bool temporary_ = false;
  bool beingFreed_ = false;
  bool borrowed_ = false;
  int useCount_ = 0;
  TDataDirectory *directoryObject_ = nullptr;
  std::string databaseName_;
  std::string directory_;
  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  std::string sessionName_;
};

} // namespace nexora
