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

} // namespace nexora
