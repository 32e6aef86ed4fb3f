#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cursor/data_cursor.h"
#include "engine/data_engine.h"
#include "tables/data_directory.h"

namespace nexora::cli {

// Which table a command works on and how it reaches it.
struct TTableAccess {
  std::string Table; // the data file's path
  std::vector<std::string> Passwords;
  bool ForceFlush = false; // the session's ForceBufferFlush
};

// One command's engine, session and directory, with the table's cursor once opened.
// Owns all of them; one thread. Raises the engine's errors from the constructor (the
// directory) and from Open (the table).
class TToolTable {
public:
  explicit TToolTable(const TTableAccess &access);
  TDataEngine &Engine() { return engine_; }
  TDataDirectory &Directory() { return *directory_; }
  const std::string &TableName() const { return tableName_; }
  TDataCursor &Open();

private:
  TDataEngine engine_;
  TDataDirectory *directory_ = nullptr;
  std::string tableName_;
  std::unique_ptr<TDataCursor> cursor_;
};

// Sets an open cursor's order for a command: natural order, else the index of the name a
// user typed (UTF-8, matched as the table compares its Windows-1252 names), else the order
// it has. Raises the engine's invalid index name error (10022), naming the index as typed,
// when the table has no index of that name; the cursor's thread.
void ChooseOrder(TDataCursor &cursor, bool natural, const std::optional<std::string> &indexName);

} // namespace nexora::cli
