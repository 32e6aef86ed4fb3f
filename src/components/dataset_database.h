#pragma once

#include <string>

#include "tables/data_directory.h"

namespace nexora {

// What a table dataset needs of the database component it uses: the engine directory its
// cursors open tables in. Implemented by the database component.
class TDatasetDatabase {
public:
  virtual ~TDatasetDatabase() = default;
  virtual TDataDirectory &Directory() = 0;
};

// Where datasets get their databases: finds the session named sessionName (empty: the
// default session; none: EDatabaseError "Session name '%s' is not valid"), finds in it
// the database of that name or path or creates a temporary one, connects it and counts one
// more use. ReleaseDatabase gives one use back; a temporary database no longer used is
// closed. Implemented by the session components; the dataset's thread.
class TDatabaseProvider {
public:
  virtual ~TDatabaseProvider() = default;
  virtual TDatasetDatabase &AcquireDatabase(const std::string &sessionName, const std::string &databaseName) = 0;
  virtual void ReleaseDatabase(TDatasetDatabase &database) = 0;
};

// The provider datasets use unless given their own; none until the session components
// install theirs.
TDatabaseProvider *DefaultDatabaseProvider();
void SetDefaultDatabaseProvider(TDatabaseProvider *provider);

} // namespace nexora
