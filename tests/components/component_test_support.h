#pragma once

#include <functional>
#include <string>
#include <vector>

#include "components/database_use.h"
#include "storage/file_test_support.h"
#include "support/database_error.h"

namespace nexora::testing {

// The message of the EDatabaseError the call raised, "" when it raised none.
inline std::string RaisedMessage(const std::function<void()> &call) {
  try {
    call();
  } catch (const EDatabaseError &error) {
    return error.what();
  }
  return {};
}

// A dataset that acquires a database the way a table dataset does and records being
// closed by it.
class TTestDataSet : public TDatabaseUser {
public:
  TTestDataSet(std::string name, std::vector<std::string> *closes = nullptr)
      : name_(std::move(name)), closes_(closes) {}
  ~TTestDataSet() override { Close(); }

  void Open(TNEXORAEngine &engine, std::string_view sessionName, std::string_view databaseName) {
    database_ = &AcquireDatabase(engine, sessionName, databaseName, *this);
  }
  void Close() {
    if (database_ != nullptr) {
      TNEXORADatabase *database = database_;
      database_ = nullptr;
      ReleaseDatabase(*database, *this);
    }
  }
  bool IsOpen() const { return database_ != nullptr; }
  TNEXORADatabase &Database() const { return *database_; }

  void CloseForDatabase() override {
    if (closes_ != nullptr) {
      closes_->push_back(name_);
    }
    Close();
  }

private:
  std::string name_;
  std::vector<std::string> *closes_;
  TNEXORADatabase *database_ = nullptr;
};

} // namespace nexora::testing
