/*
 * Keeps the record pass's findings and formats record problems. Records are numbered from 1, with
 * element 0 of both tables unused, and a record that isn't live has record ID 0.
 */
#include "verify/verify_pass.h"

#include "storage/record/record.h"

namespace nexora {

TVerifyProblem TVerifyPass::AboutRecord(TVerifyCheck check, std::int32_t n) const {
  return TVerifyProblem{.Check = check, .PhysicalRecord = n, .RecordID = RecordID(n)};
}

std::string TVerifyPass::RecordText(std::int32_t n) const {
  return "physical record # " + std::to_string(n) + " (logical record ID of " + std::to_string(RecordID(n)) + ")";
}

void TVerifyPass::StartRecords(std::int32_t records) {
  // Sizing both tables to records + 1 puts record n at index n. This must run before SetLive.
  live_.assign(static_cast<std::size_t>(records) + 1, false);
  recordIDs_.assign(static_cast<std::size_t>(records) + 1, 0);
  liveCount_ = 0;
}

// Each call adds to liveCount_, so marking the same record twice counts it twice.
void TVerifyPass::SetLive(std::int32_t n, std::int32_t recordID) {
  live_[n] = true;
  recordIDs_[n] = recordID;
  ++liveCount_;
}

std::vector<std::uint8_t> ReadRecordImage(TDataFile &data, std::int32_t n) {
  const TPin<TRecord> record = data.GetRecord(TChangeCheck::None, n, true, TReadDirection::Forward);
  return {record->Image().begin(), record->Image().end()};
}

} // namespace nexora
