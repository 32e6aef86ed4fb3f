#pragma once

#include <nlohmann/json.hpp>

namespace nexora::cli {

// A JSON value as the tool reads and builds it: objects keep their members in order.
using TJson = nlohmann::ordered_json;

} // namespace nexora::cli
