#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/data_table.h"

namespace nexora::cli {

// What the record pass of a verification learns about the physical records of a table,
// for the index and BLOB passes after it: which records are live and their record IDs.
// Owned by one verification run; used by its thread.
struct TVerifyState {
  explicit TVerifyState(TDataTable &table) : Table(table) {}

  TDataTable &Table;
  // Problems found so far, one text each.
  std::vector<std::string> Problems;
  // Per physical record 1 to N - 1 (element 0 unused): live, and the stored record ID.
  std::vector<bool> Live;
  std::vector<std::int32_t> RecordIDs;
  std::int32_t LiveCount = 0;

  std::int32_t RecordsInFile() const { return static_cast<std::int32_t>(Live.size()) - 1; }
  void Report(std::string problem) { Problems.push_back(std::move(problem)); }
  // "physical record # N (logical record ID of X)", the way every record problem ends.
  std::string RecordText(std::int32_t physical) const;
};

// A copy of physical record n, read through the data file's cache (in clear).
std::vector<std::uint8_t> ReadRecordImage(TDataFile &data, std::int32_t n);

} // namespace nexora::cli
