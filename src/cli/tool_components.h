#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/field_json.h"
#include "components/nexora_session.h"
#include "components/nexora_table.h"

namespace nexora::cli {

// One run's session component (its own, named uniquely in the process, with the run's
// passwords and flush setting) and a table component on the table's path, closed. Both go
// when the run ends.
class TToolComponents {
public:
  TToolComponents(const std::string &tablePath, const std::vector<std::string> &passwords, bool forceFlush);
  ~TToolComponents();
  TToolComponents(const TToolComponents &) = delete;
  TToolComponents &operator=(const TToolComponents &) = delete;

  TNEXORASession &Session() { return *session_; }
  TNEXORATable &Table() { return *table_; }

private:
  std::unique_ptr<TNEXORASession> session_;
  std::unique_ptr<TNEXORATable> table_;
};

// Stores every member of a JSON object ("RecordID" aside) into the table's record being
// edited or inserted, through the field of that name; throws EValueError naming the place
// for an unknown field, a field two members name (names match without regard to case) or a
// value that does not fit.
void ApplyObjectToTable(TNEXORATable &table, const TJson &object, const std::string &where);

// A value the table cannot take: the load or change fails with the field and line named.
class EValueError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace nexora::cli
