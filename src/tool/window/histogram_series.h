#pragma once

#include <array>
#include <vector>

#include <QColor>
#include <QString>

#include "tool/histogram_report.h"

class QCPBars;
class QCPBarsGroup;
class QCustomPlot;

namespace nexora {

// The colours of a series' bars, bottom of the stack first.
inline constexpr std::array<TBarColour, 4> BarColours = {TBarColour::Green, TBarColour::Lime, TBarColour::Red,
                                                         TBarColour::Purple};

QColor ColourOf(TBarColour colour);

// One bar series of the histogram chart: bars at positions 0, 1, 2, ... in the order they
// are added, each with its label and colour. Drawn as four QCPBars of the chart, one per
// colour, stacked green, lime, red, purple: each position holds one bar, so the stack shows
// it in its own colour. The bottom QCPBars joins the chart's bars group, which sets the
// series side by side with the others.
//
// Owns its four QCPBars (the chart holds them and this removes them from the chart when
// destroyed); requires the chart and the group to outlive it. The GUI thread only.
class THistogramSeries {
public:
  THistogramSeries(QCustomPlot &chart, QCPBarsGroup &group, const QString &title);
  ~THistogramSeries();
  THistogramSeries(const THistogramSeries &) = delete;
  THistogramSeries &operator=(const THistogramSeries &) = delete;

  const QString &Title() const { return title_; }
  // Adds a bar at the next position.
  void AddBar(double count, const QString &label, TBarColour colour);
  int BarCount() const { return static_cast<int>(labels_.size()); }
  const QString &Label(int position) const { return labels_.at(static_cast<std::size_t>(position)); }
  // The greatest count of its bars, 0 without bars.
  double Highest() const { return highest_; }

  bool Visible() const;
  void SetVisible(bool visible);
  // The bars' width in positions.
  void SetWidth(double width);
  // The QCPBars drawing the bars of that colour.
  QCPBars &BarsOf(TBarColour colour) const;

private:
  QCustomPlot &chart_;
  QString title_;
  std::array<QCPBars *, BarColours.size()> bars_{};
  std::vector<QString> labels_;
  double highest_ = 0;
};

} // namespace nexora
