/*
 * Implements the database component, which ties a named engine directory to a session component.
 * Construction registers it with a session, and MoveTo keeps that registration in step whenever
 * the session changes. Property setters refuse changes while connected. DoConnect resolves the
 * session by name, claims the database name, activates the session and opens the directory.
 * DoDisconnect closes dataset users in reverse order and closes the directory unless BindDirectory
 * borrowed it. Transaction calls check the connection and transaction state before forwarding to
 * the directory.
 */
#include "components/nexora_database.h"

#include "components/component_messages.h"
#include "components/nexora_session.h"
#include "support/short_text.h"
#include "tables/session_paths.h"

namespace nexora {

// With an owner, the database is also registered as a session-name user, and the destructor undoes
// that registration.
TNEXORADatabase::TNEXORADatabase(TNEXORASession &session, TComponentOwner *owner) : session_(&session), owner_(owner) {
  session_->AddDatabase(*this);
  if (owner_ != nullptr) {
    owner_->AddSessionNameUser(*this);
  }
}

// With no session given, it joins the process default session.
TNEXORADatabase::TNEXORADatabase() : TNEXORADatabase(DefaultSession()) {}

// A temporary database has no owner; while unused, it can be freed by another database claiming
// its name.
TNEXORADatabase::TNEXORADatabase(TNEXORASession &session, TTemporaryTag) : session_(&session), temporary_(true) {
  session_->AddDatabase(*this);
}

TNEXORADatabase::~TNEXORADatabase() {
  try {
    Close();
  } catch (const std::exception &) {
    // A destructor cannot report; the directory goes with its session at the latest.
  }
  if (owner_ != nullptr) {
    owner_->RemoveSessionNameUser(*this);
  }
  // Leaves the session last, after Close, so the session's list never holds a destroyed component.
  MoveTo(nullptr);
}

std::string_view TNEXORADatabase::EngineVersion() const { return ComponentEngineVersion; }

void TNEXORADatabase::CheckDisconnected() const {
  if (Connected()) {
    RaiseComponentError(messages::DatabaseOpen);
  }
}

void TNEXORADatabase::MoveTo(TNEXORASession *session) {
  if (session_ != nullptr) {
    session_->RemoveDatabase(*this);
  }
  session_ = session;
  if (session_ != nullptr) {
    session_->AddDatabase(*this);
  }
}

// --- properties

void TNEXORADatabase::ClaimName(TNEXORASession &session, std::string_view name) {
  // When another database holds the name, a temporary one not in use is freed to make way, and
  // anything else raises DatabaseNameExists.
  TNEXORADatabase *other = session.FindDatabase(name);
  if (other == nullptr || other == this) {
    return;
  }
  if (!other->Temporary() || other->UseCount() > 0) {
    RaiseComponentError(FormatMessage(messages::DatabaseNameExists, name));
  }
  session.FreeTemporaryDatabase(*other);
}

void TNEXORADatabase::SetDatabaseName(std::string_view value) {
  const std::string name = ComponentPathText(value);
  if (name == databaseName_) {
    return;
  }
  CheckDisconnected();
  // Only a temporary database may take a path as its name.
  if (!temporary_ && IsPathName(name)) {
    RaiseComponentError(FormatMessage(messages::DatabaseNameInvalid, name));
  }
  if (session_ != nullptr) {
    ClaimName(*session_, name);
  }
  databaseName_ = name;
}

void TNEXORADatabase::SetDirectory(std::string_view value) {
  std::string path = TrimText(ComponentPathText(value));
  const std::size_t last = path.find_last_not_of('\\');
  // A path of backslashes alone is the root, which stays a path.
  path.erase(last == std::string::npos ? std::min<std::size_t>(path.size(), 1) : last + 1);
  if (path == directory_) {
    return;
  }
  CheckDisconnected();
  directory_ = path;
}

void TNEXORADatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) {
    return;
  }
  keepConnection_ = value;
  // Turning keep-connection off closes the database at once when no dataset is using it.
  if (!keepConnection_ && useCount_ == 0) {
    Close();
  }
}

void TNEXORADatabase::SetKeepTablesOpen(bool value) {
  if (value == keepTablesOpen_) {
    return;
  }
  CheckDisconnected();
  keepTablesOpen_ = value;
}

void TNEXORADatabase::SetSessionName(std::string_view value) {
  if (value == sessionName_) {
    return;
  }
  CheckDisconnected();
  sessionName_ = value;
  // Empty names the session the database is in already.
  if (session_ == nullptr || sessionName_.empty()) {
    return;
  }
  // Moves only when the named session exists and differs from the current one. An unknown name is
  // kept, and GetSession raises for it at connect.
  if (TNEXORASession *named = session_->EngineComponent().FindSession(sessionName_);
      named != nullptr && named != session_) {
    MoveTo(named);
  }
}

// --- connection

void TNEXORADatabase::JoinNamedSession() {
  TNEXORASession *named = session_;
  // The current session is kept when no name is set. Otherwise the name is resolved through the
  // engine, where an empty name gives the default session.
  if (!sessionName_.empty() || named == nullptr) {
    TNEXORAEngine &engine = session_ != nullptr ? session_->EngineComponent() : DefaultEngine();
    named = &engine.GetSession(sessionName_);
  }
  try {
    ClaimName(*named, databaseName_);
  } catch (...) {
    databaseName_.clear();
    throw;
  }
  if (named != session_) {
    MoveTo(named);
  }
}

void TNEXORADatabase::DoConnect() {
  if (databaseName_.empty() && !temporary_) {
    RaiseComponentError(messages::DatabaseNameMissing);
  }
  JoinNamedSession();
  session_->SetActive(true);
  // A memory database name gets an empty path.
  const std::string name = WithoutBackslashes(databaseName_);
  const std::string path = IsMemoryDatabaseName(name) ? std::string() : EnginePathText(directory_);
  directoryObject_ = &OpenDirectory(*session_->EngineSession(), name, path, {.KeepTablesOpen = keepTablesOpen_});
}

void TNEXORADatabase::DoDisconnect() {
  std::vector<TDatabaseUser *> dataSets = DataSets();
  // Datasets are closed in reverse registration order before the directory pointer and use count
  // are reset.
  for (auto dataSet = dataSets.rbegin(); dataSet != dataSets.rend(); ++dataSet) {
    (*dataSet)->CloseForDatabase();
  }
  TDataDirectory *directory = directoryObject_;
  directoryObject_ = nullptr;
  useCount_ = 0;
  // A directory bound through BindDirectory is not closed here.
  if (!borrowed_) {
    CloseDirectory(*directory);
  }
}

void TNEXORADatabase::BindDirectory(TDataDirectory &directory) {
  CheckDisconnected();
  borrowed_ = true;
  databaseName_ = ComponentPathText(directory.DatabaseName());
  directory_ = ComponentPathText(directory.Path());
  directoryObject_ = &directory;
}

// --- transactions

void TNEXORADatabase::CheckTransactionState(bool wanted) const {
  // Starting a transaction also requires a connection. Commit and Rollback check only that a
  // transaction is active.
  if (!wanted && !Connected()) {
    RaiseComponentError(messages::DatabaseClosed);
  }
  if (InTransaction() != wanted) {
    RaiseComponentError(FormatMessage(wanted ? messages::NoTransaction : messages::TransactionActive, databaseName_));
  }
}

void TNEXORADatabase::StartTransaction(const std::optional<std::vector<std::string>> &tableNames) {
  CheckTransactionState(false);
  directoryObject_->StartTransaction(tableNames);
}

void TNEXORADatabase::Commit(TCommitOptions options) {
  CheckTransactionState(true);
  directoryObject_->Commit({.ForceFlush = options.ForceFlush});
}

void TNEXORADatabase::Rollback() {
  CheckTransactionState(true);
  directoryObject_->Rollback();
}

} // namespace nexora
