#pragma once

#include <cstdint>
#include <string>

#include "components/nexora_database.h"
#include "components/nexora_dataset.h"
#include "dataset/custom_connection.h"

namespace nexora {

// Use flags of a dataset on its database.
enum TDatabaseUse : std::uint8_t {
  duOpen = 0,      // while the dataset is open
  duOneOff = 3,    // one-off queries on a closed table (BLOB block size)
  duFieldDefs = 4, // while field definitions are read
  duIndexDefs = 5, // while index definitions are read
};

// An engine dataset bound to a database of a session: DatabaseName and SessionName name
// it, and the database is held from the first use flag set to the last one cleared
// (AcquireDatabase and ReleaseDatabase of the default engine component: the session named
// SessionName, empty for the default one, "Session name '%s' is not valid" for none; the
// database of that name, or a temporary one for a path). Setters require a closed
// dataset ("Cannot perform this operation on an open dataset", with the dataset's name);
// DatabaseName also requires that no database is held ("Cannot perform this operation on
// an open database"). The dataset's thread.
class TNEXORADBDataSet : public TNEXORADataSet, public TDatabaseUser {
public:
  TNEXORADBDataSet();
  ~TNEXORADBDataSet() override;

  const std::string &DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string &value);
  const std::string &SessionName() const { return sessionName_; }
  void SetSessionName(const std::string &value);
  // The database while any use flag is set, else null.
  TNEXORADatabase *Database() const { return database_; }
  // The directory object of the database while one is held.
  TDataDirectory &Directory() const;

  // Slots after the dataset's, in order.
  // Closes the dataset; called by its database when it disconnects.
  void CloseForDatabase() override { Close(); }
  // Sets or clears one use flag (0 to 15), acquiring the database with the first and
  // giving it back with the last; whether the flag was set before.
  virtual bool UseDatabase(std::uint8_t flag, bool on);

protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  // The setting of the engine component of the database's session (of the default engine
  // component while no database is held).
  bool FilterRecordCounts() const override;
  // "/" is the separator; a caller's "\" becomes "/".
  static std::string NormalizePath(std::string value);

private:
  std::string databaseName_;
  std::string sessionName_;
  TNEXORADatabase *database_ = nullptr;
  std::uint16_t useFlags_ = 0;
};

// Holds one use flag for a scope.
class TDatabaseUseScope {
public:
  TDatabaseUseScope(TNEXORADBDataSet &dataSet, TDatabaseUse flag) : dataSet_(dataSet), flag_(flag) {
    wasSet_ = dataSet_.UseDatabase(flag_, true);
  }
  ~TDatabaseUseScope() {
    if (!wasSet_) {
      dataSet_.UseDatabase(flag_, false);
    }
  }
  TDatabaseUseScope(const TDatabaseUseScope &) = delete;
  TDatabaseUseScope &operator=(const TDatabaseUseScope &) = delete;

private:
  TNEXORADBDataSet &dataSet_;
  TDatabaseUse flag_;
  bool wasSet_ = false;
};

} // namespace nexora
