#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/component_owner.h"
#include "components/nexora_engine.h"
#include "tables/data_session.h"

namespace nexora {

class TNEXORADatabase;

enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };

using TSessionEvent = std::function<void(TNEXORASession &sender)>;
// Asked when a table needs a password that no known one fits: the handler may add
// passwords and sets Continue to true to make the engine try again.
using TPasswordEvent = std::function<void(TNEXORASession &sender, bool &Continue)>;

// The session component: owns one engine session (TDataSession) while active and the
// temporary databases it made for datasets; lists every database component of the session.
//
// Registered with its engine component from construction to destruction; the engine
// component must outlive it. Activation activates the engine and the default session
// first. Raises EDatabaseError with the fixed messages of the session rules and passes on
// the engine's errors. One thread at a time uses a session and its databases.
class TNEXORASession : public TOwnedSession {
public:
  // A session component of the engine, with an empty SessionName. In an owner that holds
  // an auto-named session, raises "This auto-session already exists".
  explicit TNEXORASession(TNEXORAEngine &engine = DefaultEngine(), TComponentOwner *owner = nullptr);
  // Deactivates, frees the temporary databases and lets go of the others.
  ~TNEXORASession() override;
  TNEXORASession(const TNEXORASession &) = delete;
  TNEXORASession &operator=(const TNEXORASession &) = delete;

  TNEXORAEngine &EngineComponent() const { return engine_; }
  TComponentOwner *Owner() const { return owner_; }
  bool IsDefault() const { return isDefault_; }
  // The component's name; renaming renews an automatic session name.
  const std::string &Name() const { return name_; }
  void SetName(std::string_view name);

  // --- activation
  bool Active() const { return engineSession_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session while active, else null.
  TDataSession *EngineSession() const { return engineSession_; }
  // Binds an inactive component to an engine session made elsewhere (for trigger events):
  // the component takes the session's settings, becomes its password hook and is active
  // while bound; deactivating unbinds it without freeing the session.
  void BindEngineSession(TDataSession &session);
  // The engine session the component was bound to, or null (it owns its own).
  TDataSession *BoundSession() const { return boundSession_; }

  // --- properties
  std::string_view EngineVersion() const { return ComponentEngineVersion; }
  const std::string &SessionName() const override { return sessionName_; }
  // Only while inactive; refused for an auto-named session and for a name another session
  // has (without regard to case).
  void SetSessionName(std::string_view value);
  bool AutoSessionName() const override { return autoSessionNumber_ >= 0; }
  // true: only while inactive and with no other session in the owner; names the session
  // "<Name>_<n>" with the lowest free number n (from 1) and gives the name to the owner's
  // databases and datasets. false: gives the number back.
  void SetAutoSessionName(bool value);
  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType value);
  // Given to every temporary database the session makes.
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }

  // Stored; while active a change also reaches the engine session.
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  // Stored with "\" for "/"; empty means the current directory.
  const std::string &PrivateDir() const { return privateDir_; }
  void SetPrivateDir(std::string_view value);
  // Above 100 is ignored.
  std::uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(std::uint16_t value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);

  TPasswordEvent OnPassword;
  TSessionEvent OnStartup;
  TSessionEvent OnShutdown;

  // --- passwords of the engine session; each raises "Cannot perform this operation on an
  // inactive session" while inactive
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // The engine's question for a password: OnPassword's answer, or no without a handler or
  // on a server engine.
  bool AskForPassword();

  // --- databases
  const std::vector<TNEXORADatabase *> &Databases() const { return databases_; }
  // The first database whose DatabaseName equals the name without regard to case; an
  // empty name matches only a temporary database.
  TNEXORADatabase *FindDatabase(std::string_view name) const;
  // For a dataset: activates the session, finds the database or makes a temporary one for
  // the name (its Directory the name when that is a path other than "Memory"), connects it
  // and counts the use. A database made here is freed again when this fails.
  TNEXORADatabase &OpenDatabase(std::string_view name);
  // Gives a use back: at the last one, unless the database keeps its connection, a
  // temporary database is freed and any other closed.
  void CloseDatabase(TNEXORADatabase &database);
  // Called by database components as they join and leave the session.
  void AddDatabase(TNEXORADatabase &database);
  void RemoveDatabase(TNEXORADatabase &database);
  // Frees a temporary database of this session (nothing for any other).
  void FreeTemporaryDatabase(TNEXORADatabase &database);

private:
  friend class TNEXORAEngine;
  struct TDefaultTag {};
  // The engine component's default session, named "Default".
  TNEXORASession(TNEXORAEngine &engine, TDefaultTag);

  void Activate();
  void Deactivate();
  void CheckInactive() const;
  void CheckActive() const;
  // Stores a setting and, while active, hands it to the engine session.
  template <class T> void ChangeSetting(T &stored, T value, void (TDataSession::*apply)(T));
  // Names the session "<Name>_<number + 1>" and passes the name on in the owner.
  void ApplyAutoName();
  void StoreSessionName(std::string_view value);

  TNEXORAEngine &engine_;
  TComponentOwner *owner_;
  bool isDefault_ = false;
  std::string name_;
  TDataSession *engineSession_ = nullptr;
  TDataSession *boundSession_ = nullptr;
  std::string sessionName_;
  int autoSessionNumber_ = -1;
  TSessionType sessionType_ = stLocal;
  bool keepConnections_ = true;
  bool forceBufferFlush_ = false;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  bool strictChangeDetection_ = false;

  // Every database of the session, temporary or not, in the order they joined.
  std::vector<TNEXORADatabase *> databases_;
  // The temporary databases, owned.
  std::vector<std::unique_ptr<TNEXORADatabase>> temporaryDatabases_;
};

} // namespace nexora
