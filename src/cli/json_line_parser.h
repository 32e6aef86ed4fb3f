#pragma once

#include <string_view>

#include "cli/json_fast_reader.h"
#include "cli/json_value.h"

namespace nexora::cli {

// Reads the JSON lines of a load: each line's value, or its refusal, exactly as ReadJson
// gives them (the same exceptions with the same texts). The fast reader serves every line
// it vouches for; ReadJson reads the rest. Owns the fast reader's buffers; one thread at a
// time.
class TJsonLineParser {
public:
  TJson Read(std::string_view line);

private:
  TFastJsonReader fast_;
};

} // namespace nexora::cli
