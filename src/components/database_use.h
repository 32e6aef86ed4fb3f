#pragma once

#include <string_view>

#include "components/nexora_database.h"
#include "components/nexora_engine.h"

namespace nexora {

// How a dataset acquires and gives back its database.
//
// AcquireDatabase: the session named sessionName (empty: the default session; "Session
// name '%s' is not valid" when there is none), in it the database named databaseName
// (without regard to case) or a temporary one made for it, connected, its use counted and
// the dataset registered as one of its DataSets. ReleaseDatabase undoes both: the dataset
// is unregistered and the use given back to the database's session, which closes or frees
// the database at its last use unless it keeps its connection.
//
// Raise what the session and database raise; on failure nothing stays acquired. Used by
// the thread of the session.
TNEXORADatabase &AcquireDatabase(TNEXORAEngine &engine, std::string_view sessionName, std::string_view databaseName,
                                 TDatabaseUser &dataSet);
void ReleaseDatabase(TNEXORADatabase &database, TDatabaseUser &dataSet);

} // namespace nexora
