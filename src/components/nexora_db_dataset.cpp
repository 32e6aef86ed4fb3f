/*
 * Binds an engine dataset to a database of a session, named by DatabaseName and SessionName. The
 * database is acquired when the first of sixteen use-flag bits is set and released when the last
 * is cleared. OpenCursor and CloseCursor hold the duOpen flag around the base cursor. Directory
 * and FilterRecordCounts read through the held database, or fall back to the default engine.
 */
#include "components/nexora_db_dataset.h"

#include <utility>

#include "components/component_messages.h"
#include "components/database_use.h"
#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "components/table_messages.h"
#include "dataset/dataset_error.h"
#include "tables/table_file_name.h"

namespace nexora {

TNEXORADBDataSet::TNEXORADBDataSet() = default;

TNEXORADBDataSet::~TNEXORADBDataSet() {
  // A database still held at destruction is released here.
  if (database_ != nullptr) {
    ReleaseDatabase(*std::exchange(database_, nullptr), *this);
  }
}

TDataDirectory &TNEXORADBDataSet::Directory() const {
  if (database_ == nullptr || database_->DirectoryObject() == nullptr) {
    DatabaseError(std::string(messages::DatabaseClosed));
  }
  return *database_->DirectoryObject();
}

std::string TNEXORADBDataSet::NormalizePath(std::string value) { return CutText(SlashedPath(value)); }

void TNEXORADBDataSet::SetDatabaseName(const std::string &value) {
  const std::string path = NormalizePath(value);
  // The comparison is made after normalizing, so setting an equivalent path is a no-op and raises
  // nothing, even while the dataset is open.
  if (path == databaseName_) {
    return;
  }
  CheckInactive();
  if (database_ != nullptr) {
    DatabaseError(std::string(messages::DatabaseOpen));
  }
  databaseName_ = path;
  DataEvent(dePropertyChange);
}

void TNEXORADBDataSet::SetSessionName(const std::string &value) {
  if (value == sessionName_) {
    return;
  }
  CheckInactive();
  sessionName_ = value;
  DataEvent(dePropertyChange);
}

bool TNEXORADBDataSet::UseDatabase(std::uint8_t flag, bool on) {
  // The flag is masked to 0 to 15. For example, flag 4 gives bit 0x10, and flag 19 maps to bit 3.
  const auto bit = static_cast<std::uint16_t>(1u << (flag & 15));
  const bool wasSet = (useFlags_ & bit) != 0;
  if (on && !wasSet) {
    // The database is acquired only when no flag was set before.
    if (useFlags_ == 0) {
      database_ = &AcquireDatabase(DefaultEngine(), sessionName_, databaseName_, *this);
    }
    useFlags_ |= bit;
  } else if (!on && wasSet) {
    useFlags_ &= static_cast<std::uint16_t>(~bit);
    if (useFlags_ == 0 && database_ != nullptr) {
      ReleaseDatabase(*std::exchange(database_, nullptr), *this);
    }
  }
  // Returns the prior state, so TDatabaseUseScope clears only a flag it set itself.
  return wasSet;
}

void TNEXORADBDataSet::OpenCursor(bool infoQuery) {
  UseDatabase(duOpen, true);
  TNEXORADataSet::OpenCursor(infoQuery);
}

void TNEXORADBDataSet::CloseCursor() {
  try {
    TNEXORADataSet::CloseCursor();
  } catch (...) {
    // duOpen is released even when the base close throws.
    UseDatabase(duOpen, false);
    throw;
  }
  UseDatabase(duOpen, false);
}

bool TNEXORADBDataSet::FilterRecordCounts() const {
  // Falls back to the default engine component while no database or session is held.
  const TNEXORAEngine &engine = database_ != nullptr && database_->Session() != nullptr
                                    ? database_->Session()->EngineComponent()
                                    : DefaultEngine();
  return engine.FilterRecordCounts();
}

} // namespace nexora
