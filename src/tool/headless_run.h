#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tool/histogram_report.h"
#include "tool/tool_options.h"

namespace nexora {

// The exit status of a headless run that Ctrl-C stopped (128 + SIGINT, as shells report).
inline constexpr int InterruptedStatus = 130;

// Adds the passwords to the default session, activating it first when there are any; a
// password given as UTF-8 is stored in Windows-1252 when the code page holds it. Raises
// EDatabaseError when a password cannot be added. The thread of the default components.
void AddDefaultPasswords(const std::vector<std::string> &passwords);

// Runs every file of the options without a window, one after another on one table
// component, so that their items are numbered on as presses of the button are. Adds the
// options' passwords to the default session first (AddDefaultPasswords). Writes the log
// lines (one per line, each run's as it ends), the JSON document or the CSV rows (after
// the last run) to out, and for each run ended by an error the line
// "nexora-blob-histogram: FILE: message" to err (FILE as given); a failed run does not stop
// the next file. With options.progress, err also shows each file's progress on one line
// (TTerminalProgress), cleared before anything else is written there.
//
// A run is cancelled when InterruptRequested (a TInterruptCatcher lives and SIGINT came)
// or `also` asks for it: it ends as a cancel ends it (" Cancelled " logged, the table
// closed), is marked cancelled in the record, and the files after it are skipped; an
// interrupt that comes between two runs skips the files left. The output of the runs so
// far is written all the same.
//
// A run's error code is the engine error's ErrorCode; any other exception derived from
// std::exception (the framework's EDatabaseError among them) counts as 11047,
// NEXORA_OSUNKNOWN, as wherever a caught exception becomes an engine code. Every report
// call goes to `also` as well when it is given (the PNG's chart); its ItemCount is not
// asked. Returns InterruptedStatus when a run was cancelled or SIGINT came, else 1
// when any run ended by an error, else 0. Raises what out raises, EDatabaseError when a
// password cannot be added and std::filesystem::filesystem_error when the current
// directory cannot be read. The thread of the default components.
int RunHeadless(const TToolOptions &options, std::ostream &out, std::ostream &err, THistogramReport *also = nullptr);

} // namespace nexora
