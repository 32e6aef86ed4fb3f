#pragma once

#include <ostream>

#include "tool/histogram_report.h"
#include "tool/tool_options.h"

namespace nexora {

// Runs every file of the options without a window, one after another on one table
// component, so that their items are numbered on as presses of the button are. Adds the
// options' passwords to the default session first (activating it; a password given as
// UTF-8 is stored in Windows-1252 when the code page holds it). Writes the log lines (one
// per line, each run's as it ends), the JSON document or the CSV rows (after the last run)
// to out, and the message of each run ended by an error to err; a failed run does not stop
// the next file. A run's error code is the engine error's ErrorCode; any other exception
// derived from std::exception (the framework's EDatabaseError among them) counts as 11047,
// NEXORA_OSUNKNOWN, as wherever a caught exception becomes an engine code. Every report
// call goes to `also` as well when it is given (the PNG's chart); its ItemCount is not
// asked. Returns 0, or 1 when any run ended by an error. Raises what out raises,
// EDatabaseError when a password cannot be added and std::filesystem::filesystem_error
// when the current directory cannot be read. The thread of the default components.
int RunHeadless(const TToolOptions &options, std::ostream &out, std::ostream &err,
                THistogramReport *also = nullptr);

} // namespace nexora
