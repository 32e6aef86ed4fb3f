/*
 * Builds a plot that is never shown, sized by the options, with a histogram chart and report on
 * it. Runs the headless work through that report, then fits the chart and saves it as a PNG.
 */
#include "tool/window/headless_png.h"

#include <qcustomplot.h>

#include "tool/headless_run.h"
#include "tool/tool_options.h"
#include "tool/window/chart_report.h"
#include "tool/window/histogram_chart.h"

namespace nexora {

int RunHeadlessWithPng(const TToolOptions &options, std::ostream &out, std::ostream &err) {
  QCustomPlot plot;
  // Never shown, so its size is the viewport the labels are fitted to.
  plot.setViewport(QRect(0, 0, options.width, options.height));
  THistogramChart chart(plot);
  TChartReport report(chart);
  const int status = RunHeadless(options, out, err, &report);
  chart.Refresh();
  // A failed write returns 1 whatever status the run gave.
  if (!plot.savePng(QString::fromStdString(options.pngPath), options.width, options.height)) {
    err << ToolProgramName << ": " << options.pngPath << ": cannot write the image\n";
    return 1;
  }
  return status;
}

} // namespace nexora
