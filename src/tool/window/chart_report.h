#pragma once

#include <optional>

#include "tool/histogram_report.h"
#include "tool/window/histogram_chart.h"

namespace nexora {

// The report of a run into a histogram chart: the one place that turns a run's reports
// into chart calls, for the window and for a chart drawn without it. Each series and bar
// goes to the chart, each field's average (with the table's BLOB block size) becomes its
// series' measures for the bars' tooltips; log lines and progress have no place on a chart
// and are passed over. Throws std::logic_error for a field's summary before the table
// opened. The chart must outlive the report. The GUI thread only.
class TChartReport : public THistogramReport {
public:
  explicit TChartReport(THistogramChart &chart) : chart_(chart) {}

  void TableOpened(std::int32_t blobBlockBytes) override { blockBytes_ = blobBlockBytes; }
  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override { return chart_.SeriesCount(); }
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;

  // The series the last AddSeries added; throws std::out_of_range when the chart has none.
  THistogramSeries &LastSeries() const { return chart_.Series(chart_.SeriesCount() - 1); }

private:
  THistogramChart &chart_;
  // The block size of the table the run has open.
  std::optional<std::int32_t> blockBytes_;
};

} // namespace nexora
