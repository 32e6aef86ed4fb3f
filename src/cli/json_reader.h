#pragma once

#include <optional>
#include <string_view>

#include "cli/json_value.h"

namespace nexora::cli {

// JSON text read as TJson::parse reads it: the same value for every text it takes, the same
// exception (json parse_error, or out_of_range for a number too large) for every text it
// refuses. Record lines of plain JSON (no byte-order mark, nesting up to 64 deep, integers
// of up to 18 digits, finite decimals) are read by a single pass of this reader; anything
// else, errors included, is left to TJson::parse. Pure functions; any thread.
TJson ReadJson(std::string_view text);

// The single pass on its own: the value when the text is plain JSON as above, nothing when
// it leaves the text to TJson::parse (whatever it holds).
std::optional<TJson> ReadPlainJson(std::string_view text);

} // namespace nexora::cli
