#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nexora::cli {

// JSON values appended to a caller's string by the JSON library's own serializer, as
// dump() prints them compactly: strings with \" \\ \b \f \n \r \t and \u00xx (lowercase
// hex) for the other control characters, everything else (non-ASCII included) as it is;
// doubles in their shortest round-trip form, NaN and infinities as null. A string that is
// not well-formed UTF-8 raises the json type_error dump() raises for it (316) and leaves
// out as it was. Each thread prints through a serializer of its own, made at its first
// call; any thread.

void AppendJsonString(std::string_view utf8, std::string &out);
void AppendJsonInteger(std::int64_t value, std::string &out);
void AppendJsonDouble(double value, std::string &out);
void AppendJsonBool(bool value, std::string &out);
void AppendJsonNull(std::string &out);
// {"base64":"..."}: the form of byte values. Base64 text needs no escapes, so it goes
// out as it is.
void AppendJsonBytes(std::span<const std::uint8_t> bytes, std::string &out);

} // namespace nexora::cli
