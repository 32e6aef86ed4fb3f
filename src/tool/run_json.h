#pragma once

#include <ostream>
#include <vector>

#include "tool/run_record.h"

namespace nexora {

// Writes the runs as one JSON document followed by a newline:
// {"runs": [{"file", "blobBlockBytes", "log", "series": [{"item", "field", "nonEmpty",
// "sum", "average", "largest", "bars": [{"label", "count", "colour"}], "storage": {"values",
// "storedBytes", "expandedBytes", "blocks", "fileBytes", "headerBytes", "tailBytes", "p50",
// "p90", "p99"}}], "error", "cancelled", "whatIf": [{"blockSize", "blocks", "fileBytes",
// "averageChain"}], "suggestedBlockSize"}]}.
// blobBlockBytes is null when the table never opened, the four figures and the storage of
// a series are null when its walk did not end, error is null or {"code", "message"},
// cancelled is true for a run that was cancelled and false otherwise, and
// whatIf (the table's, all BLOB fields together) and suggestedBlockSize are null unless
// every field's walk ended. Texts that are
// not valid UTF-8 have their bad bytes replaced by U+FFFD. Raises what the stream raises.
void WriteRunsJson(const std::vector<TRunRecord> &runs, std::ostream &out);

} // namespace nexora
