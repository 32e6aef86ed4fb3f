#pragma once

#include <cstdint>
#include <exception>

#include "engine/engine_hooks.h"

namespace nexora {

class TDataCursor;
class TDataDirectory;
class TDataSession;

// The engine's trigger and error hooks as the writing cursor calls them: each runs with
// the session's callback flag set, restored afterwards also when the hook raises. Called
// from the thread of the session; passes on what the hook raises.

// Nothing happens without a trigger hook.
void CallTriggerHook(TTriggerKind kind, TDataSession &session, std::uint8_t *imageA, std::uint8_t *imageB,
                     std::int32_t recordNumber, TDataCursor *cursor, TDataDirectory *directory);
// The hook's decision; daFail without an error hook.
TDataAction CallErrorHook(TErrorHookKind kind, TDataSession &session, const std::exception &error,
                          std::uint8_t *recordImage, std::int32_t recordNumber, TDataCursor *cursor,
                          TDataDirectory *directory);

} // namespace nexora
