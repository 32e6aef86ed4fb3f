/*
 * Sets up one command's own engine, session and directory for a table path. It opens the table's
 * cursor on demand and sets a cursor's order from the command's options.
 */
#include "cli/tool_table.h"

#include <filesystem>

#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "tables/data_session.h"

namespace nexora::cli {

TToolTable::TToolTable(const TTableAccess &access) {
  engine_.Start(engine_.Settings().LockFileName);
  TDataSession &session = CreateSession(engine_);
  session.SetForceBufferFlush(access.ForceFlush);
  for (const std::string &password : access.Passwords) {
    session.AddPassword(password);
  }
  // The path splits into a directory and a file name: "data/orders.dat" opens the directory "data"
  // and the table "orders.dat". A bare "orders.dat" has no parent, so "." is used.
  const std::filesystem::path path(access.Table);
  const std::string parent = path.parent_path().string();
  directory_ = &OpenDirectory(session, "", parent.empty() ? "." : parent);
  tableName_ = path.filename().string();
}

TDataCursor &TToolTable::Open() {
  // Each call builds a fresh cursor and replaces any earlier one.
  cursor_ = std::make_unique<TDataCursor>(*directory_);
  cursor_->SetTableName(tableName_);
  cursor_->Open();
  return *cursor_;
}

void ChooseOrder(TDataCursor &cursor, bool natural, const std::optional<std::string> &indexName) {
  if (natural) {
    cursor.SetIndexNumber(TDataCursor::NaturalOrder);
    return;
  }
  if (!indexName) {
    return;
  }
  // A name outside the code page names no index; the engine's refusal of one inside it
  // would show its Windows-1252 bytes, so either way the error names the index as typed.
  if (const std::optional<std::string> name = Utf8ToWindows1252(*indexName)) {
    try {
      cursor.SetIndexName(*name);
      return;
    } catch (const ENEXORAEngineError &error) {
      // Only an unknown name falls through to the error raised below; any other engine error
      // propagates unchanged.
      if (error.ErrorCode() != NEXORA_INVALIDINDEXNAME) {
        throw;
      }
    }
  }
  cursor.Directory().Session().Engine().RaiseError(NEXORA_INVALIDINDEXNAME,
                                                   TErrorNames{.DatabaseName = cursor.Directory().DisplayName(),
                                                               .TableName = cursor.TableName(),
                                                               .IndexName = *indexName});
}

} // namespace nexora::cli
