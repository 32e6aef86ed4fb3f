#pragma once

#include <string_view>

#include "cli/json_builder.h"
#include "cli/json_value.h"

namespace nexora::cli {

// One JSON document (a record line, an update's object, a schema) read by the JSON
// library's parser, whose events build the value (TJsonBuilder): members in the text's
// order, numbers typed as TJson::parse types them. Text the library refuses raises its
// exception (json parse_error, or out_of_range for a number beyond a double); a name given
// twice in one object raises ERepeatedName as soon as its second key is read. Pure; any
// thread.
TJson ReadJson(std::string_view text);

} // namespace nexora::cli
