#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QSharedPointer>
#include <QString>

#include "tool/histogram_report.h"
#include "tool/window/histogram_series.h"

class QCPAxisTickerText;
class QCPRange;
class QCustomPlot;

namespace nexora {

class TTipFilter;

// The chart's fixed texts.
inline constexpr const char *ChartTitle = "Blob Field Histgram";
inline constexpr const char *BytesAxisTitle = "Bytes";
inline constexpr const char *CountAxisTitle = "Count";

// One bar of a chart's series.
struct TBarPlace {
  const THistogramSeries *series;
  int position;
};

// The histogram chart as the window shows it and the PNG of the command line draws it:
// titled, with the axis titles, no legend, a white background, the series side by side
// within each position (each at its own offset, in the order they were added, a hidden
// series keeping its place) and each position's label under it on the bottom axis.
// The mouse wheel zooms the bottom axis, dragging pans it (never beyond the positions that
// Refresh fitted), a double-click fits it again; resting on a bar shows its tooltip
// (BarTipText). Series stay until freed.
//
// Sets the plot up when made. Owns its series (their bars live in the plot); requires the
// plot to outlive it. Refresh schedules a replot; the labels of the bottom axis follow the
// series' positions and are thinned to what fits the visible range, the overflow bar's
// label always shown. The GUI thread only.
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
  // Gives the most recent series its measures; throws std::logic_error when there is none.
  void SetMeasures(const TBarMeasures &measures);
  // Frees the series and takes its bars off the plot.
  void FreeSeries(THistogramSeries &series);
  std::size_t SeriesCount() const { return series_.size(); }
  THistogramSeries &Series(std::size_t index) const { return *series_.at(index); }

  // Fits the axes to the series, renews the bottom axis's labels and schedules a replot.
  // A zoom of the bottom axis stays when the series' positions are what they were.
  void Refresh();
  // The bar of a visible series drawn at the point of the plot (its pixel coordinates, as
  // of the last replot); nothing over no bar.
  std::optional<TBarPlace> BarAt(QPoint pixel) const;

private:
  void PlaceSeries();
  void KeepInFittedRange(const QCPRange &range);
  void RenewTickLabels();

  QCustomPlot &plot_;
  QSharedPointer<QCPAxisTickerText> ticker_;
  std::vector<std::unique_ptr<THistogramSeries>> series_;
  // The bottom axis's range Refresh fitted: the lower and upper bound.
  double fittedLower_;
  double fittedUpper_;
  std::unique_ptr<TTipFilter> tips_;
  // The receiver of the plot's signals: gone first, so that none reaches a chart half gone.
  QObject receiver_;
};

} // namespace nexora
