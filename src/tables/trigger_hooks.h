#pragma once

#include <cstdint>
#include <exception>

#include "engine/engine_hooks.h"

namespace nexora {

class TDataSession;

// The engine's trigger and error hooks as a writer calls them for one write in the session:
// each runs with the session's callback flag set, restored afterwards also when the hook
// raises. Called from the thread of the session; passes on what the hook raises.

// Nothing happens without a trigger hook.
void CallTriggerHook(TTriggerKind kind, TDataSession &session, const TTriggerContext &write);
// The hook's decision; daFail without an error hook.
TDataAction CallErrorHook(TErrorHookKind kind, TDataSession &session, const TTriggerContext &write,
                          const std::exception &error);

} // namespace nexora
