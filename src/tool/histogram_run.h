#pragma once

#include <string>

#include "tool/histogram_report.h"

namespace nexora {

class TNEXORATable;

// How a run walks a table with several BLOB fields. OnePass reads every record once and
// gathers all fields in that walk, then reports each field exactly as PerField would; when
// that walk meets an error it starts over with PerField walks, which report what the
// description's run reports up to the error. PerField walks the records once per field,
// reporting each field as its walk ends.
enum class TWalkMode { OnePass, PerField };

// How a run ended without an error.
enum class THistogramRunEnd { Done, Cancelled };

// The log line of a run the report cancelled, in place of " All Done! ".
inline constexpr const char *CancelledLogLine = " Cancelled ";

// One press of the button after the file was chosen: sets the table's TableName to the
// path, opens it, and for every BLOB field counts the records per BLOB size (0 to 10238,
// everything else in the overflow counter 10240), reporting log lines, one series per
// field, its summary, its storage figures and its bars to the report; then the table's
// what-if; logs " All Done! " and closes the table. The path is taken as its full path
// (FullTablePath), which the log and items show.
//
// Memory does not grow with the number of records. The report's CancelRequested is asked
// after every progress report: a cancelled run logs CancelledLogLine (the fields whose walk
// had ended stay reported; a one-pass walk ends all its fields together), closes the table
// and returns Cancelled.
//
// Requires a closed table. Any error (an ENEXORAEngineError or the framework's
// EDatabaseError) ends the run where it happens: what was reported stays, the table is
// closed again so that the next run can set its TableName, and the error is rethrown.
THistogramRunEnd RunHistogram(TNEXORATable &table, const std::string &path, THistogramReport &report,
                              TWalkMode mode = TWalkMode::OnePass);

// The path a run opens and shows: "\" read as "/", made absolute against the current
// directory and with "." and ".." steps resolved by name (symbolic links are left as
// they are). An empty path stays empty. Raises std::filesystem::filesystem_error when the
// current directory cannot be read.
std::string FullTablePath(const std::string &path);

} // namespace nexora
