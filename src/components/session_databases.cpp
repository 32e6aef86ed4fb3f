/*
 * Manages a session's place in its engine and owner, and the databases it holds open. Constructors
 * register the session with the engine, and with the owner when one is given. The destructor
 * deactivates the session, frees its temporary databases, passes its permanent ones to the default
 * session and then unregisters. OpenDatabase finds a registered database by name or creates a
 * temporary one owned by temporaryDatabases_, and counts a use once the open succeeds.
 * CloseDatabase drops a use and frees or closes the database when no use is left and the
 * connection is not kept.
 */
#include <algorithm>

#include "components/component_messages.h"
#include "components/component_owner.h"
#include "components/nexora_database.h"
#include "components/nexora_session.h"
#include "support/short_text.h"
#include "tables/session_paths.h"

namespace nexora {

namespace {

// The name that the default-tag constructor gives the default session.
inline constexpr std::string_view DefaultSessionName = "Default";

} // namespace

TNEXORASession::TNEXORASession(TNEXORAEngine &engine, TComponentOwner *owner) : engine_(engine), owner_(owner) {
  if (owner_ != nullptr) {
    // An owner takes at most one auto session. The check runs before any registration, so a
    // refusal leaves nothing to undo.
    if (owner_->AutoSession() != nullptr) {
      RaiseComponentError(messages::AutoSessionExists);
    }
    owner_->AddSession(*this);
  }
  engine_.AddSession(*this);
}

TNEXORASession::TNEXORASession(TNEXORAEngine &engine, TDefaultTag)
    : engine_(engine), owner_(nullptr), isDefault_(true), sessionName_(DefaultSessionName) {
  engine_.AddSession(*this);
}

TNEXORASession::~TNEXORASession() {
  try {
    SetActive(false);
  } catch (const std::exception &) {
    // A destructor cannot report; the engine object frees an engine session left behind.
  }
  temporaryDatabases_.clear();
  // Permanent databases left in the list outlive the session: they move to the default
  // session, or are left without one when this is the default session going away.
  while (!databases_.empty()) {
    // MoveTo has to take the database off this list, or this loop never ends. The default session
    // itself passes nullptr, because there is no session left to move to.
    databases_.back()->MoveTo(isDefault_ ? nullptr : &engine_.DefaultSession());
  }
  // Gives the session's auto number back to the engine.
  engine_.ReleaseAutoSessionNumber(autoSessionNumber_);
  engine_.RemoveSession(*this);
  if (owner_ != nullptr) {
    owner_->RemoveSession(*this);
  }
}

void TNEXORASession::Deactivate() {
  // Database components made for trigger events go with their borrowed directories' use.
  for (TNEXORADatabase *database : std::vector<TNEXORADatabase *>(databases_)) {
    if (database->Borrowed() && database->DirectoryObject() != nullptr) {
      database->DirectoryObject()->SetComponent(nullptr);
    }
  }
  std::vector<TNEXORADatabase *> databases = databases_;
  // Databases are closed newest first. The copy stays valid even when freeing a temporary database
  // takes it off databases_.
  for (auto database = databases.rbegin(); database != databases.rend(); ++database) {
    if ((*database)->Temporary()) {
      FreeTemporaryDatabase(**database);
    } else {
      (*database)->Close();
    }
  }
  TDataSession *session = engineSession_;
  engineSession_ = nullptr;
  // A bound engine session is not freed here: only its password hook is cleared, and OnShutdown is
  // not raised in this case.
  if (session == boundSession_) {
    session->SetPasswordHook(nullptr);
    return;
  }
  engine_.Engine().FreeSession(session);
  if (OnShutdown) {
    OnShutdown(*this);
  }
}

// --- databases

TNEXORADatabase *TNEXORASession::FindDatabase(std::string_view name) const {
  const auto found = std::find_if(databases_.begin(), databases_.end(), [&](const TNEXORADatabase *database) {
    // An empty name matches only a temporary database, so an unnamed permanent database is never
    // found by name.
    return SameText(database->DatabaseName(), name) && (!database->DatabaseName().empty() || database->Temporary());
  });
  return found == databases_.end() ? nullptr : *found;
}

TNEXORADatabase &TNEXORASession::OpenDatabase(std::string_view name) {
  SetActive(true);
  const std::string databaseName = ComponentPathText(name);
  TNEXORADatabase *database = FindDatabase(databaseName);
  TNEXORADatabase *created = nullptr;
  if (database == nullptr) {
    temporaryDatabases_.push_back(
        std::unique_ptr<TNEXORADatabase>(new TNEXORADatabase(*this, TNEXORADatabase::TTemporaryTag{})));
    created = temporaryDatabases_.back().get();
    created->SetDatabaseName(databaseName);
    // A path that is not a memory-database name, tested with its backslashes removed, also becomes
    // the new database's directory.
    if (IsPathName(databaseName) && !IsMemoryDatabaseName(WithoutBackslashes(databaseName))) {
      created->SetDirectory(databaseName);
    }
    created->SetKeepConnection(keepConnections_);
    database = created;
  }
  try {
    database->Open();
  } catch (...) {
    // A failed open frees only a database created by this call; an existing one stays registered,
    // and the error is rethrown.
    if (created != nullptr) {
      FreeTemporaryDatabase(*created);
    }
    throw;
  }
  // The use is counted only after a successful open, so a failure leaves the count as it was.
  database->AddUse();
  return *database;
}

void TNEXORASession::CloseDatabase(TNEXORADatabase &database) {
  // DropUse returns the uses still left. The database stays open while any use remains or while it
  // keeps its connection.
  if (database.DropUse() > 0 || database.KeepConnection()) {
    return;
  }
  if (database.Temporary()) {
    FreeTemporaryDatabase(database);
  } else {
    database.Close();
  }
}

void TNEXORASession::FreeTemporaryDatabase(TNEXORADatabase &database) {
  const auto owned = std::find_if(temporaryDatabases_.begin(), temporaryDatabases_.end(),
                                  [&](const auto &temporary) { return temporary.get() == &database; });
  // Skips a database this session does not own, and one already being freed by a reentrant call
  // from its own Close.
  if (owned == temporaryDatabases_.end() || database.BeingFreed()) {
    return;
  }
  database.SetBeingFreed();
  // The database is taken out of the list before Close runs, so callbacks from Close cannot find
  // it or free it again.
  std::unique_ptr<TNEXORADatabase> freed = std::move(*owned);
  temporaryDatabases_.erase(owned);
  // Datasets it closes give their uses back to it; it is freed when this returns or raises.
  freed->Close();
}

void TNEXORASession::AddDatabase(TNEXORADatabase &database) { databases_.push_back(&database); }

// Removes every entry for the database, duplicates included.
void TNEXORASession::RemoveDatabase(TNEXORADatabase &database) { std::erase(databases_, &database); }

} // namespace nexora
