#pragma once

#include <ostream>
#include <vector>

#include "tool/run_record.h"

namespace nexora {

// Writes the bars of the runs as CSV: the header row "item,field,label,count,colour", then
// one row per bar in the order reported, the colour as #RRGGBB. A field holding a comma,
// a double quote, a carriage return or a line feed is quoted, its quotes doubled. Lines
// end in "\n". Raises what the stream raises.
void WriteRunsCsv(const std::vector<TRunRecord> &runs, std::ostream &out);

// Writes the what-if rows of the runs as CSV instead: the header row
// "file,field,blockSize,blocks,fileBytes,averageChain,suggested", then per run each field's
// rows (field: its name; suggested empty) and the table's rows (field empty; suggested 1 on
// the suggested block size, else 0), in the block sizes' ascending order; averageChain with
// six significant digits. A run whose walks did not all end gives the rows of the fields
// that ended and no table rows. Quoting and line ends as WriteRunsCsv's.
void WriteWhatIfCsv(const std::vector<TRunRecord> &runs, std::ostream &out);

} // namespace nexora
