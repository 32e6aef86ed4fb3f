/*
 * Forwards a run's series and bars to the chart, turning names into screen text. It combines each
 * field's average with the block size kept from TableOpened into the series' measures.
 */
#include "tool/window/chart_report.h"

#include <stdexcept>

#include "tool/window/display_text.h"

namespace nexora {

void TChartReport::AddLogLine(const std::string &) {}

void TChartReport::AddSeries(const std::string &, const std::string &fieldName) {
  // Only the field name reaches the chart; the item text is passed over.
  chart_.AddSeries(DisplayText(fieldName));
}

void TChartReport::AddBar(std::int32_t count, const std::string &label, TBarColour colour) {
  chart_.AddBar(count, QString::fromStdString(label), colour);
}

void TChartReport::FieldSummary(const THistogramFieldSummary &summary) {
  if (!blockBytes_) {
    throw std::logic_error("a field's summary before its table opened");
  }
  chart_.SetMeasures({.average = summary.average, .blockBytes = *blockBytes_});
}

void TChartReport::Progress(std::int64_t, std::int64_t) {}

} // namespace nexora
