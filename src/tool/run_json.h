#pragma once

#include <ostream>
#include <vector>

#include "tool/run_record.h"

namespace nexora {

// Writes the runs as one JSON document followed by a newline:
// {"runs": [{"file", "blobBlockBytes", "log", "series": [{"item", "field", "nonEmpty",
// "sum", "average", "largest", "bars": [{"label", "count", "colour"}]}], "error"}]}.
// blobBlockBytes is null when the table never opened, the four figures of a series are
// null when its walk did not end, and error is null or {"code", "message"}. Texts that are
// not valid UTF-8 have their bad bytes replaced by U+FFFD. Raises what the stream raises.
void WriteRunsJson(const std::vector<TRunRecord> &runs, std::ostream &out);

} // namespace nexora
