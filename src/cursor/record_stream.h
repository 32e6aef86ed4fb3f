#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "cursor/record_stream_format.h"

namespace nexora {

class TDataCursor;

// Saves a cursor's records to a record stream and loads a stream's records into its table
// (the format in record_stream_format.h). Uses the cursor's own operations only: moves,
// BLOB handles and the write path; requires an open cursor that outlives it; used by the
// cursor's thread.
class TRecordStream {
public:
  // Receives percentages 0 to 100 of a stream operation, every ProgressStep of the
  // session at most, and 100 at its end.
  using TProgressCallback = std::function<void(int percent)>;

  explicit TRecordStream(TDataCursor &cursor, TProgressCallback progress = {});

  // The stream of every record Next delivers from First on (the active order, range and
  // filters), with the field descriptions in front. Only the plain mode is produced
  // (11313 for another). Raises what reading records and BLOB values raises.
  std::vector<std::uint8_t> SaveToStream(TStreamMode mode = TStreamMode::Plain);
  // Appends the stream's records: fields matched by name (9985 for a name the table
  // lacks, before any record is loaded), values converted where the descriptions differ
  // (stream_value_conversion.h), each record inserted as new. A damaged stream raises
  // 11312 with the detail texts of record_stream_format.h; the records inserted before
  // stay. Insert failures pass on unchanged. Resynchronizes the cursor at the end.
  void LoadFromStream(std::span<const std::uint8_t> bytes, TStreamMode mode = TStreamMode::Plain);

private:
  TDataCursor &cursor_;
  TProgressCallback progress_;
};

} // namespace nexora
