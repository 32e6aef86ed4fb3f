#pragma once

#include <string>
#include <vector>

#include "tables/data_table.h"

namespace nexora::cli {

// Checks an open table (best opened without the structure checks) and returns every problem
// found, one text each. The whole check runs under the table's read lock, the one readers
// and writers of every process share: a writer's write-out ends before the check begins and
// the next one waits for its end, so the check sees the files as one commit left them, read
// afresh when they changed since the table last looked. Taking the lock waits as every
// reader does (the engine's read lock wait and retries) and raises 10225 when it never
// comes. The structure checks of the data, index and BLOB files and the
// sizes of the index and BLOB files come first; records are read only when the data file's
// header and definitions hold, BLOB chains only when the BLOB header holds and indexes only
// when the index definitions hold. Then the record, BLOB and index passes (verify_*.h).
// Never raises for damage found in the files. Used by the thread of the table's session.
std::vector<std::string> VerifyTable(TDataTable &table);

} // namespace nexora::cli
