#pragma once

#include <cstdint>

namespace nexora {

// What an error handler decides about a failed operation: re-raise the failure, end the
// operation silently, or run it again.
enum class TDataAction : std::uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };

} // namespace nexora
