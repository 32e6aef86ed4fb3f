#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QSharedPointer>
#include <QString>

#include "tool/histogram_report.h"
#include "tool/window/histogram_series.h"

class QCPAxisTickerText;
class QCPBarsGroup;
class QCustomPlot;

namespace nexora {

// The chart's fixed texts.
inline constexpr const char *ChartTitle = "Blob Field Histgram";
inline constexpr const char *BytesAxisTitle = "Bytes";
inline constexpr const char *CountAxisTitle = "Count";

// The histogram chart as the window shows it and the PNG of the command line draws it:
// titled, with the axis titles, no legend, a white background, the series side by side and
// each bar's label under it on the bottom axis. Series stay until freed.
//
// Sets the plot up when made. Owns its series (their bars live in the plot) and the one
// bars group of the plot; requires the plot to outlive it. Refresh schedules a replot; the
// labels of the bottom axis follow the series' positions and are thinned to what fits.
// The GUI thread only.
class THistogramChart {
public:
  explicit THistogramChart(QCustomPlot &plot);
  ~THistogramChart();
  THistogramChart(const THistogramChart &) = delete;
  THistogramChart &operator=(const THistogramChart &) = delete;

  QCustomPlot &Plot() const { return plot_; }
  // Adds an empty series after the others.
  THistogramSeries &AddSeries(const QString &title);
  // Adds a bar to the most recent series; throws std::logic_error when there is none.
  void AddBar(double count, const QString &label, TBarColour colour);
  // Frees the series and takes its bars off the plot.
  void FreeSeries(THistogramSeries &series);
  std::size_t SeriesCount() const { return series_.size(); }
  THistogramSeries &Series(std::size_t index) const { return *series_.at(index); }

  // Fits the axes to the series, renews the bottom axis's labels and schedules a replot.
  void Refresh();

private:
  void FitBarWidths();
  void RenewTickLabels();

  QCustomPlot &plot_;
  QCPBarsGroup *group_;
  QSharedPointer<QCPAxisTickerText> ticker_;
  std::vector<std::unique_ptr<THistogramSeries>> series_;
};

} // namespace nexora
