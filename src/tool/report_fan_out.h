#pragma once

#include <utility>
#include <vector>

#include "tool/histogram_report.h"

namespace nexora {

// Passes every report call to a first report and then to each of the others in order;
// ItemCount is the first one's, CancelRequested whether any one wishes it (all are asked).
// Owns none; all must outlive it, and the others must not be null. Raises what the reports
// raise. The thread of the run.
class TReportFanOut : public THistogramReport {
public:
  TReportFanOut(THistogramReport &first, std::vector<THistogramReport *> others)
      : first_(first), others_(std::move(others)) {}

  void TableOpened(std::int32_t blobBlockBytes) override;
  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override { return first_.ItemCount(); }
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;
  void StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) override;
  void WhatIf(const TTableWhatIf &whatIf) override;
  bool CancelRequested() override;

private:
  // Calls the member with the arguments on the first report and then on the others.
  template <typename... TArguments, typename... TValues>
  void Pass(void (THistogramReport::*call)(TArguments...), const TValues &...values) {
    (first_.*call)(values...);
    for (THistogramReport *other : others_) {
      (other->*call)(values...);
    }
  }

  THistogramReport &first_;
  std::vector<THistogramReport *> others_;
};

} // namespace nexora
