/*
 * Keeps the engine's list of owned sessions behind sessionListLock_: AdoptSession takes ownership
 * of one, FreeSession finds one by address and destroys it, and SessionCount reports how many are
 * held.
 */
#include <algorithm>

#include "engine/data_engine.h"

namespace nexora {

void TDataEngine::AdoptSession(std::unique_ptr<TEngineSession> session) {
  std::lock_guard lock(sessionListLock_);
  sessions_.push_back(std::move(session));
}

void TDataEngine::FreeSession(const TEngineSession *session) {
  std::unique_ptr<TEngineSession> freed;
  {
    std::lock_guard lock(sessionListLock_);
    const auto entry =
        std::find_if(sessions_.begin(), sessions_.end(), [&](const auto &owned) { return owned.get() == session; });
    // An address that was never adopted, or was already freed, returns without effect.
    if (entry == sessions_.end()) {
      return;
    }
    freed = std::move(*entry);
    sessions_.erase(entry);
  }
  // Destroyed outside the lock: other threads may create and free sessions meanwhile.
}

std::size_t TDataEngine::SessionCount() const {
  std::lock_guard lock(sessionListLock_);
  return sessions_.size();
}

} // namespace nexora
