#include "cli/tool_table.h"

#include <filesystem>

#include "tables/data_session.h"

namespace nexora::cli {

TToolTable::TToolTable(const TTableAccess &access) {
  engine_.Start(engine_.Settings().LockFileName);
  TDataSession &session = CreateSession(engine_);
  session.SetForceBufferFlush(access.ForceFlush);
  for (const std::string &password : access.Passwords) {
    session.AddPassword(password);
  }
  const std::filesystem::path path(access.Table);
  const std::string parent = path.parent_path().string();
  directory_ = &OpenDirectory(session, "", parent.empty() ? "." : parent);
  tableName_ = path.filename().string();
}

TDataCursor &TToolTable::Open(bool checkStructure) {
  cursor_ = std::make_unique<TDataCursor>(*directory_);
  cursor_->SetTableName(tableName_);
  cursor_->SetCheckStructure(checkStructure);
  cursor_->Open();
  return *cursor_;
}

} // namespace nexora::cli
