#pragma once

#include <ostream>
#include <vector>

#include "tool/run_record.h"

namespace nexora {

// Both CSV forms end every row in a "cancelled" column: 1 on the rows of a cancelled run,
// 0 on the others. A cancelled run that gives no row of its own (its walks had not ended)
// gets one row that holds its file (the full path) in the first column, 1 in the last and
// nothing in the others, so that every run that was cancelled shows.

// Writes the bars of the runs as CSV: the header row "item,field,label,count,colour,cancelled",
// then one row per bar in the order reported, the colour as #RRGGBB. A field holding a
// comma, a double quote, a carriage return or a line feed is quoted, its quotes doubled.
// Lines end in "\n". Raises what the stream raises.
void WriteRunsCsv(const std::vector<TRunRecord> &runs, std::ostream &out);

// Writes the what-if rows of the runs as CSV instead: the header row
// "file,field,blockSize,blocks,fileBytes,averageChain,suggested,cancelled", then per run each
// field's rows (field: its name; suggested empty) and the table's rows (field empty;
// suggested 1 on the suggested block size, else 0), in the block sizes' ascending order;
// averageChain with six significant digits. A run whose walks did not all end gives the
// rows of the fields that ended and no table rows. Quoting and line ends as WriteRunsCsv's.
void WriteWhatIfCsv(const std::vector<TRunRecord> &runs, std::ostream &out);

} // namespace nexora
