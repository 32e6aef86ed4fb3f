#pragma once

#include "tool/histogram_report.h"

namespace nexora {

// Passes every report call to a first report and then to a second; ItemCount is the
// first one's, CancelRequested either one's. Owns neither; both must outlive it. Raises what the reports raise. The
// thread of the run.
class TReportFanOut : public THistogramReport {
public:
  TReportFanOut(THistogramReport &first, THistogramReport &second) : first_(first), second_(second) {}

  void TableOpened(std::int32_t blobBlockBytes) override;
  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override { return first_.ItemCount(); }
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;
  void StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) override;
  void WhatIf(const TTableWhatIf &whatIf) override;
  // Either report's wish.
  bool CancelRequested() override;

private:
  THistogramReport &first_;
  THistogramReport &second_;
};

} // namespace nexora
