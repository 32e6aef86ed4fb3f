#pragma once

#include <string>

#include "tool/histogram_report.h"

namespace nexora {

class TNEXORATable;

// One press of the button after the file was chosen: sets the table's TableName to the
// path, opens it, and for every BLOB field counts the records per BLOB size (0 to 10238,
// everything else in the overflow counter 10240), reporting log lines, one series per
// field, its summary and its bars to the report; logs " All Done! " and closes the table.
// The path is taken as its full path (FullTablePath), which the log and items show.
//
// Requires a closed table. Any error (an ENEXORAEngineError or the framework's
// EDatabaseError) ends the run where it happens: what was reported stays, the table is
// closed again so that the next run can set its TableName, and the error is rethrown.
void RunHistogram(TNEXORATable &table, const std::string &path, THistogramReport &report);

// The path a run opens and shows: "\" read as "/", made absolute against the current
// directory and with "." and ".." steps resolved by name (symbolic links are left as
// they are). An empty path stays empty. Raises std::filesystem::filesystem_error when the
// current directory cannot be read.
std::string FullTablePath(const std::string &path);

} // namespace nexora
