#include "components/nexora_db_dataset.h"

#include <algorithm>
#include <utility>

#include "components/table_messages.h"
#include "dataset/dataset_error.h"

namespace nexora {

TNEXORADBDataSet::TNEXORADBDataSet() = default;

TNEXORADBDataSet::~TNEXORADBDataSet() {
  if (database_ != nullptr && provider_ != nullptr) {
    provider_->ReleaseDatabase(*database_);
  }
}

std::string TNEXORADBDataSet::NormalizePath(std::string value) {
  std::replace(value.begin(), value.end(), '\\', '/');
  return CutText(value);
}

void TNEXORADBDataSet::SetDatabaseName(const std::string &value) {
  const std::string path = NormalizePath(value);
  if (path == databaseName_) {
    return;
  }
  CheckInactive();
  if (database_ != nullptr) {
    DatabaseError(SDatabaseOpen);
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
  const auto bit = static_cast<std::uint16_t>(1u << (flag & 15));
  const bool wasSet = (useFlags_ & bit) != 0;
  if (on && !wasSet) {
    if (useFlags_ == 0) {
      TDatabaseProvider *provider = provider_ != nullptr ? provider_ : DefaultDatabaseProvider();
      if (provider == nullptr) {
        DatabaseError(FormatDataSetMessage(SNoDatabaseProvider, databaseName_));
      }
      database_ = &provider->AcquireDatabase(sessionName_, databaseName_);
      provider_ = provider;
    }
    useFlags_ |= bit;
  } else if (!on && wasSet) {
    useFlags_ &= static_cast<std::uint16_t>(~bit);
    if (useFlags_ == 0 && database_ != nullptr) {
      TDatasetDatabase *database = std::exchange(database_, nullptr);
      provider_->ReleaseDatabase(*database);
    }
  }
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
    UseDatabase(duOpen, false);
    throw;
  }
  UseDatabase(duOpen, false);
}

} // namespace nexora
