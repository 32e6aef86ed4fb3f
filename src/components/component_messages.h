#pragma once

#include <string>
#include <string_view>

namespace nexora {

// The fixed English messages of the engine, session and database components.
namespace messages {
inline constexpr std::string_view EngineExists = "An engine component already exists";
inline constexpr std::string_view EngineActive = "Cannot perform this operation when the engine is active";
inline constexpr std::string_view SessionNameInvalid = "Session name '%s' is not valid";
inline constexpr std::string_view SessionNameMissing = "Session name is missing";
inline constexpr std::string_view SessionNameExists = "Session name '%s' already exists";
inline constexpr std::string_view SessionActive = "Cannot perform this operation on an active session";
inline constexpr std::string_view SessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr std::string_view AutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view AutoSessionOnly = "The active auto-session can be the only active session";
inline constexpr std::string_view AutoSessionExists = "This auto-session already exists";
inline constexpr std::string_view RemoteOnServer = "Cannot activate a remote session with the server engine";
inline constexpr std::string_view DatabaseNameMissing = "Database name is missing";
inline constexpr std::string_view DatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr std::string_view DatabaseNameExists = "Database name '%s' already exists";
inline constexpr std::string_view DatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr std::string_view DatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr std::string_view TransactionActive = "Database '%s' already has an active transaction";
inline constexpr std::string_view NoTransaction = "Database '%s' has no active transaction";
} // namespace messages

// The message with its one "%s" replaced by the argument.
std::string FormatMessage(std::string_view format, std::string_view argument);

// Raises EDatabaseError with the message.
[[noreturn]] void RaiseComponentError(std::string_view message);

// A path as components keep it: every "/" turned into "\".
std::string ComponentPathText(std::string_view text);
// A component path as the engine takes it: every "\" turned into "/".
std::string EnginePathText(std::string_view text);
// The name without leading and trailing "\".
std::string WithoutBackslashes(std::string_view name);
// Whether a name is a path: it holds ":" or "\".
bool IsPathName(std::string_view name);

} // namespace nexora
