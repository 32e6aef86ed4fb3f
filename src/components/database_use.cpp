/*
 * Pairs opening a database through its session with registering the dataset as its client, and
 * undoes the two in reverse order.
 */
#include "components/database_use.h"

#include "components/nexora_session.h"

namespace nexora {

TNEXORADatabase &AcquireDatabase(TNEXORAEngine &engine, std::string_view sessionName, std::string_view databaseName,
                                 TDatabaseUser &dataSet) {
  // GetSession and OpenDatabase raise before anything is registered, so a failure there leaves the
  // dataset unregistered.
  TNEXORADatabase &database = engine.GetSession(sessionName).OpenDatabase(databaseName);
  database.RegisterClient(dataSet);
  return database;
}

void ReleaseDatabase(TNEXORADatabase &database, TDatabaseUser &dataSet) {
  // The dataset is unregistered first; the use is given back only while the database still has a
  // session.
  database.UnRegisterClient(dataSet);
  if (TNEXORASession *session = database.Session()) {
    session->CloseDatabase(database);
  }
}

} // namespace nexora
