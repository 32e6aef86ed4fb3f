#pragma once

#include <string>

#include "tables/data_directory.h"
#include "tables/data_table.h"
#include "verify/verify_report.h"

// The verification layer builds on the cursor (and through it on the tables): a table
// whose indexes were lost is verified after a cursor's open has rebuilt its primary index,
// as every other open of the table does. The passes themselves read the table's files
// through the storage formats and the record view only.

namespace nexora {

// Checks an open table (best opened without the structure checks) and reports every
// problem found. The whole check runs under the table's read lock, the one readers and
// writers of every process share: a writer's write-out ends before the check begins and
// the next one waits for its end, so the check sees the files as one commit left them,
// read afresh when they changed since the table last looked. Taking the lock waits as
// every reader does (the engine's read lock wait and retries) and raises 10225 when it
// never comes. The structure checks of the data, index and BLOB files and the sizes of
// the index and BLOB files come first; records are read only when the data file's header
// and definitions hold, BLOB chains only when the BLOB header holds and indexes only when
// the index definitions hold. Then the record, BLOB and index passes (verify_*.h).
// Never raises for damage found in the files. Used by the thread of the table's session.
TVerifyReport VerifyTable(TDataTable &table);

// Opens the table of that name in the directory without its structure checks, so that
// damage is reported rather than refused; rebuilds lost indexes through a cursor's open
// when the data file's header and definitions hold; verifies it (above) and closes it
// again. Raises the engine's errors of opening the table (a missing table, a wrong
// password, a table another process holds exclusively) and of its read lock. The
// directory's thread.
TVerifyReport VerifyTable(TDataDirectory &directory, const std::string &tableName);

} // namespace nexora
