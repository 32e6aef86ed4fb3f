#pragma once

#include "tool/histogram_report.h"
#include "tool/window/histogram_chart.h"

namespace nexora {

// The report of a run into a histogram chart alone, for a chart drawn without the window:
// each series and bar goes to the chart; log lines, summaries and progress have no place
// on a chart and are passed over. The chart must outlive the report. The GUI thread only.
class TChartReport : public THistogramReport {
public:
  explicit TChartReport(THistogramChart &chart) : chart_(chart) {}

  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override { return chart_.SeriesCount(); }
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;

private:
  THistogramChart &chart_;
};

} // namespace nexora
