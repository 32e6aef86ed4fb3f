#include "tables/trigger_hooks.h"

#include "engine/data_engine.h"
#include "tables/data_session.h"

namespace nexora {
namespace {

// Sets the session's callback flag for one hook call and clears it afterwards when it
// was clear before, whatever way the call ends.
class TCallbackScope {
public:
  explicit TCallbackScope(TDataSession &session) : session_(session), wasSet_(session.InCallback()) {
    session_.SetInCallback(true);
  }
  ~TCallbackScope() {
    if (!wasSet_) {
      session_.SetInCallback(false);
    }
  }
  TCallbackScope(const TCallbackScope &) = delete;
  TCallbackScope &operator=(const TCallbackScope &) = delete;

private:
  TDataSession &session_;
  bool wasSet_;
};

} // namespace

void CallTriggerHook(TTriggerKind kind, TDataSession &session, const TTriggerContext &write) {
  const TEngineHooks &hooks = session.Engine().Hooks();
  if (!hooks.Trigger) {
    return;
  }
  TCallbackScope scope(session);
  hooks.Trigger(kind, write);
}

TDataAction CallErrorHook(TErrorHookKind kind, TDataSession &session, const TTriggerContext &write,
                          const std::exception &error) {
  const TEngineHooks &hooks = session.Engine().Hooks();
  TDataAction action = TDataAction::daFail;
  if (!hooks.Error) {
    return action;
  }
  TCallbackScope scope(session);
  hooks.Error(kind, write, error, action);
  return action;
}

} // namespace nexora
