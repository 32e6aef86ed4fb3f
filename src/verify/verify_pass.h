#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/record/record_view.h"
#include "tables/data_table.h"
#include "verify/verify_report.h"

namespace nexora {

// One verification run of a table: the report it fills and what the record pass learns
// for the BLOB and index passes after it (which physical records are live, their record
// IDs). Owns the report; requires the table to stay open for the run. Used by the
// thread of the table's session.
class TVerifyPass {
public:
  explicit TVerifyPass(TDataTable &table) : table_(table) {}

  TDataTable &Table() const { return table_; }
  TVerifyReport &Report() { return report_; }
  void Add(TVerifyProblem problem) { report_.Add(std::move(problem)); }
  // A problem of the check about physical record n: its record and record ID filled in.
  TVerifyProblem AboutRecord(TVerifyCheck check, std::int32_t n) const;
  // "physical record # N (logical record ID of X)", the way every record problem ends.
  std::string RecordText(std::int32_t n) const;

  // The record pass's findings, physical record 1 to N - 1 (element 0 unused).
  void StartRecords(std::int32_t records);
  void SetLive(std::int32_t n, std::int32_t recordID);
  std::int32_t RecordsInFile() const { return static_cast<std::int32_t>(live_.size()) - 1; }
  bool Live(std::int32_t n) const { return n >= 1 && n <= RecordsInFile() && live_[n]; }
  std::int32_t RecordID(std::int32_t n) const { return Live(n) ? recordIDs_[n] : 0; }
  std::int32_t LiveCount() const { return liveCount_; }

private:
  TDataTable &table_;
  TVerifyReport report_;
  std::vector<bool> live_;
  std::vector<std::int32_t> recordIDs_;
  std::int32_t liveCount_ = 0;
};

// A copy of physical record n, read through the data file's cache (in clear).
std::vector<std::uint8_t> ReadRecordImage(TDataFile &data, std::int32_t n);

// The typed view of such a copy with the data file's field definitions.
inline TRecordView ViewOf(const TDataFile &data, const std::vector<std::uint8_t> &image) {
  return TRecordView(data.FieldDefs(), image);
}

} // namespace nexora
