/*
 * Manages one session component's life: SetActive routes to Activate, which creates an engine
 * session and pushes the stored settings into it, or to Deactivate. BindEngineSession instead
 * adopts a session made elsewhere and pulls its settings back. Active() is just "engineSession_ is
 * non-null", so every step that sets or clears that pointer changes the active state. While
 * inactive, setting changes are only stored; once a session exists, ChangeSetting also forwards
 * them. Session names are checked against the engine's other sessions. Auto names are built from
 * Name plus a number the engine hands out, then copied to the owner's name users.
 */
#include "components/nexora_session.h"

#include <algorithm>
#include <mutex>

#include "components/component_messages.h"
#include "components/component_owner.h"
#include "support/short_text.h"

namespace nexora {

// name_ is assigned before ApplyAutoName, so if the derived name raises (active session or name
// taken), the component keeps the new Name with the old session name.
void TNEXORASession::SetName(std::string_view name) {
  name_ = name;
  if (AutoSessionName()) {
    ApplyAutoName();
  }
}

// --- activation

void TNEXORASession::SetActive(bool value) {
  // The default session is activated by the sessions of every thread.
  std::unique_lock<std::recursive_mutex> lock;
  // The lock is taken before the Active() check, so two threads cannot both see the default
  // session inactive and activate it twice; a recursive mutex lets a thread that already holds it
  // re-enter.
  if (isDefault_) {
    lock = std::unique_lock(engine_.ActivationLock());
  }
  if (value == Active()) {
    return;
  }
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TNEXORASession::Activate() {
  // A remote session on a server engine is refused before the engine or any session is touched.
  if (sessionType_ == stRemote && engine_.EngineType() == etServer) {
    RaiseComponentError(messages::RemoteOnServer);
  }
  // OnStartup runs after the engine is active and before the name check, so a handler can still
  // supply a SessionName here.
  engine_.SetActive(true);
  if (OnStartup) {
    OnStartup(*this);
  }
  if (sessionName_.empty()) {
    RaiseComponentError(messages::SessionNameMissing);
  }
  // A non-default session brings the default session up first, through SetActive, so it goes
  // through the engine's activation lock.
  if (!isDefault_) {
    engine_.DefaultSession().SetActive(true);
  }
  TDataSession &session = CreateSession(engine_.Engine());
  // The pointer is set before the settings are applied, so Active() is already true and the
  // Deactivate in the catch finds a session to release.
  engineSession_ = &session;
  try {
    session.SetPrivateDir(EnginePathText(privateDir_));
    session.SetStrictChangeDetection(strictChangeDetection_);
    session.SetForceBufferFlush(forceBufferFlush_);
    session.SetLockRetryCount(lockRetryCount_);
    session.SetLockWaitTime(lockWaitTime_);
    session.SetLockProtocol(lockProtocol_);
    session.SetProgressSteps(progressSteps_);
    // The engine's password question is answered by AskForPassword; the lambda captures this, so
    // the hook refers to this component.
    session.SetPasswordHook([this](TDataSession &, bool &tryAgain) { tryAgain = AskForPassword(); });
  } catch (...) {
    Deactivate();
    throw;
  }
}

void TNEXORASession::BindEngineSession(TDataSession &session) {
  // Settings flow the other way here: the component takes them from the session instead of pushing
  // its own. Setting engineSession_ is what makes Active() true.
  CheckInactive();
  boundSession_ = &session;
  engineSession_ = &session;
  // Converted with ComponentPathText, the counterpart of the EnginePathText used when Activate
  // pushes the path.
  privateDir_ = ComponentPathText(session.GetPrivateDir());
  strictChangeDetection_ = session.StrictChangeDetection();
  forceBufferFlush_ = session.ForceBufferFlush();
  lockRetryCount_ = session.LockRetryCount();
  lockWaitTime_ = session.LockWaitTime();
  lockProtocol_ = session.LockProtocol();
  progressSteps_ = session.ProgressSteps();
  session.SetPasswordHook([this](TDataSession &, bool &tryAgain) { tryAgain = AskForPassword(); });
}

void TNEXORASession::CheckInactive() const {
  if (Active()) {
    RaiseComponentError(messages::SessionActive);
  }
}

void TNEXORASession::CheckActive() const {
  if (!Active()) {
    RaiseComponentError(messages::SessionInactive);
  }
}

// --- names

void TNEXORASession::SetSessionName(std::string_view value) {
  // The equality check comes before the auto-name check, so re-setting the current name on an
  // auto-named session does not raise.
  if (value == sessionName_) {
    return;
  }
  if (AutoSessionName()) {
    RaiseComponentError(messages::AutoSessionActive);
  }
  StoreSessionName(value);
}

void TNEXORASession::StoreSessionName(std::string_view value) {
  CheckInactive();
  // An empty name skips the uniqueness check; finding this session itself is allowed, so
  // re-storing its own name passes.
  if (!value.empty()) {
    const TNEXORASession *other = engine_.FindSession(value);
    if (other != nullptr && other != this) {
      RaiseComponentError(FormatMessage(messages::SessionNameExists, value));
    }
  }
  sessionName_ = value;
}

void TNEXORASession::SetAutoSessionName(bool value) {
  if (value == AutoSessionName()) {
    return;
  }
  CheckInactive();
  if (!value) {
    // Turning the auto name off gives the number back but keeps the current session name.
    engine_.ReleaseAutoSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    return;
  }
  if (owner_ != nullptr && owner_->Sessions().size() > 1) {
    RaiseComponentError(messages::AutoSessionOnly);
  }
  // The number is taken first because ApplyAutoName builds the name from it; if storing the name
  // raises, the number is released and -1 makes AutoSessionName() false again.
  autoSessionNumber_ = engine_.TakeAutoSessionNumber();
  try {
    ApplyAutoName();
  } catch (...) {
    engine_.ReleaseAutoSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    throw;
  }
}

void TNEXORASession::ApplyAutoName() {
  // Example: Name "Orders" with number 0 gives "Orders_1".
  const std::string name = name_ + "_" + std::to_string(autoSessionNumber_ + 1);
  if (name != sessionName_) {
    StoreSessionName(name);
  }
  if (owner_ != nullptr) {
    for (TSessionNameUser *user : owner_->SessionNameUsers()) {
      // Users whose name already equals the session name, ignoring case, are left alone.
      if (!SameText(user->SessionName(), sessionName_)) {
        user->SetSessionName(sessionName_);
      }
    }
  }
}

void TNEXORASession::SetSessionType(TSessionType value) {
  if (value == sessionType_) {
    return;
  }
  CheckInactive();
  sessionType_ = value;
}

// --- settings handed to the engine session

template <class T> void TNEXORASession::ChangeSetting(T &stored, T value, void (TDataSession::*apply)(T)) {
  // The stored value is updated even while inactive, so Activate pushes it later; an unchanged
  // value makes no engine call.
  if (stored == value) {
    return;
  }
  stored = value;
  if (engineSession_ != nullptr) {
    (engineSession_->*apply)(value);
  }
}

void TNEXORASession::SetForceBufferFlush(bool value) {
  ChangeSetting(forceBufferFlush_, value, &TDataSession::SetForceBufferFlush);
}
void TNEXORASession::SetLockRetryCount(std::uint8_t value) {
  ChangeSetting(lockRetryCount_, value, &TDataSession::SetLockRetryCount);
}
void TNEXORASession::SetLockWaitTime(std::uint16_t value) {
  ChangeSetting(lockWaitTime_, value, &TDataSession::SetLockWaitTime);
}
void TNEXORASession::SetLockProtocol(TLockProtocol value) {
  ChangeSetting(lockProtocol_, value, &TDataSession::SetLockProtocol);
}
void TNEXORASession::SetProgressSteps(std::uint16_t value) {
  // Values above MaxProgressSteps are dropped without an error, and the old value stays.
  if (value <= TDataSession::MaxProgressSteps) {
    ChangeSetting(progressSteps_, value, &TDataSession::SetProgressSteps);
  }
}
void TNEXORASession::SetStrictChangeDetection(bool value) {
  ChangeSetting(strictChangeDetection_, value, &TDataSession::SetStrictChangeDetection);
}

void TNEXORASession::SetPrivateDir(std::string_view value) {
  // Compared in normalized form, so spellings that ComponentPathText maps to the same path cause
  // no engine call.
  const std::string path = ComponentPathText(value);
  if (path == privateDir_) {
    return;
  }
  privateDir_ = path;
  if (engineSession_ != nullptr) {
    engineSession_->SetPrivateDir(EnginePathText(privateDir_));
  }
}

// --- passwords

void TNEXORASession::AddPassword(std::string_view password) {
  // CheckActive raises while inactive, which guarantees engineSession_ is non-null below.
  CheckActive();
  engineSession_->AddPassword(password);
}

void TNEXORASession::RemovePassword(std::string_view password) {
  CheckActive();
  engineSession_->RemovePassword(password);
}

void TNEXORASession::RemoveAllPasswords() {
  CheckActive();
  engineSession_->RemoveAllPasswords();
}

bool TNEXORASession::AskForPassword() {
  // Starts as false, so without a handler the engine does not retry.
  bool tryAgain = false;
  if (OnPassword) {
    OnPassword(*this, tryAgain);
  }
  // A server engine asks nobody; no password dialog is installed on this platform.
  return tryAgain;
}

} // namespace nexora
