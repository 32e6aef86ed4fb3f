#include <algorithm>
#include <limits>
#include <vector>

#include "components/nexora_dataset.h"
#include "components/nexora_table.h"
#include "components/table_messages.h"
#include "cursor/record_stream.h"
#include "dataset/dataset_error.h"

namespace nexora {

namespace {

// The largest count one Read or Write of a stream takes.
constexpr std::int64_t StreamChunk = std::numeric_limits<std::int32_t>::max();

// The stream of a cursor that reports its progress to the dataset's event, when one is set.
TRecordStream ReportingStream(TDataCursor &cursor, TDataSet &dataSet, const TNEXORADataSet::TStreamProgressEvent &event) {
  if (!event) {
    return TRecordStream(cursor);
  }
  return TRecordStream(cursor, [&dataSet, &event](int percent) { event(dataSet, percent); });
}

} // namespace

void TNEXORADataSet::WithTemporaryCursor(const std::function<void(TDataCursor &cursor)> &) {
  DatabaseError(SDataSetClosed);
}

void TNEXORATable::WithTemporaryCursor(const std::function<void(TDataCursor &cursor)> &body) {
  TDatabaseUseScope use(*this, duOneOff);
  if (tableName_.empty()) {
    DatabaseError(SMissingTableName);
  }
  TDataCursor cursor(Directory());
  cursor.SetTableName(tableName_);
  cursor.SetReadOnly(readOnly_);
  cursor.Open();
  body(cursor);
}

void TNEXORADataSet::SaveToStream(TStream &stream) {
  std::vector<std::uint8_t> bytes;
  const auto save = [&](TDataCursor &cursor) {
    bytes = ReportingStream(cursor, *this, OnSaveToStreamProgress).SaveToStream(TStreamMode::Plain);
  };
  if (!Active()) {
    WithTemporaryCursor(save);
  } else {
    CheckBrowseMode();
    OnOwnCursorKeepingRecord(save);
  }
  stream.SetSize(0);
  stream.SetPosition(0);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(StreamChunk, static_cast<std::int64_t>(bytes.size() - at)));
    const std::int32_t written = stream.Write(bytes.data() + at, count);
    if (written <= 0) {
      DatabaseError("Stream write error");
    }
    at += static_cast<std::size_t>(written);
  }
}

void TNEXORADataSet::LoadFromStream(TStream &stream) {
  if (Active()) {
    CheckBrowseMode();
  }
  const std::int64_t size = stream.Size();
  stream.SetPosition(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  for (std::size_t at = 0; at < bytes.size();) {
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(StreamChunk, static_cast<std::int64_t>(bytes.size() - at)));
    const std::int32_t read = stream.Read(bytes.data() + at, count);
    if (read <= 0) {
      DatabaseError("Stream read error");
    }
    at += static_cast<std::size_t>(read);
  }
  const auto load = [&](TDataCursor &cursor) {
    ReportingStream(cursor, *this, OnLoadFromStreamProgress).LoadFromStream(bytes, TStreamMode::Plain);
  };
  if (!Active()) {
    WithTemporaryCursor(load);
    return;
  }
  OnOwnCursorKeepingRecord(load);
}

void TNEXORADataSet::OnOwnCursorKeepingRecord(const std::function<void(TDataCursor &cursor)> &body) {
  // The walk moves the cursor: it goes back to the dataset's current record, also after
  // a failure (records loaded before it stay and are shown).
  const auto reread = [&] {
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  };
  try {
    body(*cursor_);
  } catch (...) {
    try {
      reread();
    } catch (const std::exception &) {
      // The body's own failure is the one to report.
    }
    throw;
  }
  reread();
}

} // namespace nexora
