/*
 * Keeps the owner's session and session-name-user lists as plain pointers, and finds the
 * auto-named session by asking each session in turn.
 */
#include "components/component_owner.h"

#include <algorithm>

namespace nexora {

TOwnedSession *TComponentOwner::AutoSession() const {
  // Returns the first session, in adding order, whose AutoSessionName is true.
  const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                  [](const TOwnedSession *session) { return session->AutoSessionName(); });
  return found == sessions_.end() ? nullptr : *found;
}

void TComponentOwner::AddSession(TOwnedSession &session) { sessions_.push_back(&session); }

// std::erase removes every entry for the session, so a session added twice and removed once leaves
// none.
void TComponentOwner::RemoveSession(TOwnedSession &session) { std::erase(sessions_, &session); }

void TComponentOwner::AddSessionNameUser(TSessionNameUser &user) {
  users_.push_back(&user);
  // Only a user added while an auto-named session exists takes its name here; users added earlier
  // are not updated by this call.
  if (const TOwnedSession *autoSession = AutoSession()) {
    user.SetSessionName(autoSession->SessionName());
  }
}

void TComponentOwner::RemoveSessionNameUser(TSessionNameUser &user) { std::erase(users_, &user); }

} // namespace nexora
