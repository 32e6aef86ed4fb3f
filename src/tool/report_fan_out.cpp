/*
 * Each override forwards through Pass, so the first report always sees a call before the others.
 * CancelRequested alone is written out, because it returns a value that must combine every
 * report's answer.
 */
#include "tool/report_fan_out.h"

namespace nexora {

void TReportFanOut::TableOpened(std::int32_t blobBlockBytes) { Pass(&THistogramReport::TableOpened, blobBlockBytes); }

void TReportFanOut::AddLogLine(const std::string &line) { Pass(&THistogramReport::AddLogLine, line); }

void TReportFanOut::AddSeries(const std::string &itemText, const std::string &fieldName) {
  Pass(&THistogramReport::AddSeries, itemText, fieldName);
}

void TReportFanOut::AddBar(std::int32_t count, const std::string &label, TBarColour colour) {
  Pass(&THistogramReport::AddBar, count, label, colour);
}

void TReportFanOut::FieldSummary(const THistogramFieldSummary &summary) {
  Pass(&THistogramReport::FieldSummary, summary);
}

void TReportFanOut::Progress(std::int64_t recordsDone, std::int64_t recordCount) {
  Pass(&THistogramReport::Progress, recordsDone, recordCount);
}

void TReportFanOut::StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) {
  Pass(&THistogramReport::StorageSummary, figures, whatIf);
}

void TReportFanOut::WhatIf(const TTableWhatIf &whatIf) { Pass(&THistogramReport::WhatIf, whatIf); }

bool TReportFanOut::CancelRequested() {
  bool wished = first_.CancelRequested();
  for (THistogramReport *other : others_) {
    // Calling the other report before the || keeps short-circuiting from skipping it once an
    // earlier report has said yes, so every report is asked.
    wished = other->CancelRequested() || wished;
  }
  return wished;
}

} // namespace nexora
