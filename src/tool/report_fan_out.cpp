#include "tool/report_fan_out.h"

namespace nexora {

void TReportFanOut::TableOpened(std::int32_t blobBlockBytes) {
  first_.TableOpened(blobBlockBytes);
  second_.TableOpened(blobBlockBytes);
}

void TReportFanOut::AddLogLine(const std::string &line) {
  first_.AddLogLine(line);
  second_.AddLogLine(line);
}

void TReportFanOut::AddSeries(const std::string &itemText, const std::string &fieldName) {
  first_.AddSeries(itemText, fieldName);
  second_.AddSeries(itemText, fieldName);
}

void TReportFanOut::AddBar(std::int32_t count, const std::string &label, TBarColour colour) {
  first_.AddBar(count, label, colour);
  second_.AddBar(count, label, colour);
}

void TReportFanOut::FieldSummary(const THistogramFieldSummary &summary) {
  first_.FieldSummary(summary);
  second_.FieldSummary(summary);
}

void TReportFanOut::Progress(std::int64_t recordsDone, std::int64_t recordCount) {
  first_.Progress(recordsDone, recordCount);
  second_.Progress(recordsDone, recordCount);
}

void TReportFanOut::StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) {
  first_.StorageSummary(figures, whatIf);
  second_.StorageSummary(figures, whatIf);
}

void TReportFanOut::WhatIf(const TTableWhatIf &whatIf) {
  first_.WhatIf(whatIf);
  second_.WhatIf(whatIf);
}

bool TReportFanOut::CancelRequested() {
  const bool first = first_.CancelRequested();
  const bool second = second_.CancelRequested();
  return first || second;
}

} // namespace nexora
