#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nexora::cli {

// JSON text appended to a caller's string, byte for byte as TJson's dump() prints the same
// value compactly: strings with \" \\ \b \f \n \r \t and \u00xx (lowercase hex) for the
// other control characters, everything else (non-ASCII included) as it is. A string that is
// not well-formed UTF-8 raises the json type_error dump() raises for it (316). Pure
// functions; any thread.

void AppendJsonString(std::string_view utf8, std::string &out);
void AppendJsonInteger(std::int64_t value, std::string &out);
// Shortest round-trip form; NaN and infinities as null.
void AppendJsonDouble(double value, std::string &out);
void AppendJsonBool(bool value, std::string &out);
void AppendJsonNull(std::string &out);
// {"base64": "..."}: the form of byte values.
void AppendJsonBytes(std::span<const std::uint8_t> bytes, std::string &out);

} // namespace nexora::cli
