#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cursor/data_cursor.h"

namespace nexora::cli {

// The records of one open cursor as JSON lines, the way dump prints them: one object per
// record, "RecordID" first, then every field by its name (UTF-8) with its value as
// AppendFieldJson writes it. As in any JSON object, a name met again (a field named
// RecordID, two fields of one name) keeps its first place and takes the last value.
// The names are converted and escaped once, when the writer is made. Requires the cursor
// to stay open on the same table while the writer is used; the cursor's thread. Raises what
// the cursor raises reading BLOB values, and the json type_error of a text that is not
// UTF-8.
class TRecordJsonWriter {
public:
  explicit TRecordJsonWriter(TDataCursor &cursor);
  // Appends the record's object and a newline to out; when it raises, out is as it was.
  void AppendLine(std::span<const std::uint8_t> image, std::string &out);

private:
  TDataCursor &cursor_;
  std::vector<std::string> keys_;           // each member's name as JSON text, then ':'
  std::vector<std::size_t> memberOfField_;  // the member field n fills, at n - 1
  std::string values_;                      // this record's values, one after another
  std::vector<std::pair<std::size_t, std::size_t>> valueSpans_; // each member's value in values_
};

} // namespace nexora::cli
