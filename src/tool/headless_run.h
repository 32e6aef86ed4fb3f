#pragma once

#include <ostream>

#include "tool/histogram_report.h"
#include "tool/tool_options.h"

namespace nexora {

// Runs every file of the options without a window, one after another on one table
// component, so that their items are numbered on as presses of the button are. Adds the
// options' passwords to the default session first. Writes the log lines (one per line),
// the JSON document or the CSV rows to out, and the message of each run ended by an error
// to err; a failed run does not stop the next file. Every report call goes to `also` as
// well when it is given (the PNG's chart). Returns 0, or 1 when any run ended by an error.
int RunHeadless(const TToolOptions &options, std::ostream &out, std::ostream &err,
                THistogramReport *also = nullptr);

} // namespace nexora
