#include <algorithm>

#include "components/component_messages.h"
#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "support/short_text.h"

namespace nexora {

namespace {

// The living engine component of the process, and what guards the pointer.
std::mutex processEngineLock;
TNEXORAEngine *processEngine = nullptr;

} // namespace

TNEXORAEngine::TNEXORAEngine() : engine_(std::make_unique<TDataEngine>()) {
  engine_->BuildLocaleList();
  lockFileName_ = engine_->Settings().LockFileName;
  {
    std::lock_guard lock(processEngineLock);
    if (processEngine != nullptr) {
      RaiseComponentError(messages::EngineExists);
    }
    processEngine = this;
  }
  InstallTriggerHooks();
}

TNEXORAEngine::~TNEXORAEngine() {
  FreeTriggerSessions();
  try {
    SetActive(false);
  } catch (const std::exception &) {
    // A destructor cannot report; the engine object frees what is left of the sessions.
  }
  defaultSession_.reset();
  std::lock_guard lock(processEngineLock);
  processEngine = nullptr;
}

void TNEXORAEngine::DeactivateSessions() {
  std::vector<TNEXORASession *> sessions = Sessions();
  for (auto session = sessions.rbegin(); session != sessions.rend(); ++session) {
    (*session)->SetActive(false);
  }
}

TNEXORASession &TNEXORAEngine::DefaultSession() {
  std::call_once(defaultSessionMade_,
                 [this] { defaultSession_.reset(new TNEXORASession(*this, TNEXORASession::TDefaultTag{})); });
  return *defaultSession_;
}

TNEXORASession *TNEXORAEngine::FindSession(std::string_view name) {
  // "Default" is taken from the start, also before the default session is first used.
  TNEXORASession &defaultSession = DefaultSession();
  if (name.empty()) {
    return &defaultSession;
  }
  std::lock_guard lock(sessionListLock_);
  const auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const TNEXORASession *session) {
    return SameText(session->SessionName(), name);
  });
  return found == sessions_.end() ? nullptr : *found;
}

TNEXORASession &TNEXORAEngine::GetSession(std::string_view name) {
  TNEXORASession *session = FindSession(name);
  if (session == nullptr) {
    RaiseComponentError(FormatMessage(messages::SessionNameInvalid, name));
  }
  return *session;
}

TNEXORAEngine &DefaultEngine() {
  {
    std::lock_guard lock(processEngineLock);
    if (processEngine != nullptr) {
      return *processEngine;
    }
  }
  // Made once on first use and freed at exit, after every object made later.
  static TNEXORAEngine defaultEngine;
  return defaultEngine;
}

TNEXORASession &DefaultSession() { return DefaultEngine().DefaultSession(); }

} // namespace nexora
