#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "tool/histogram_report.h"

class QCPBars;
class QCustomPlot;

namespace nexora {

// The four bar colours, in the order the colour key shows them.
inline constexpr std::array<TBarColour, 4> BarColours = {TBarColour::Green, TBarColour::Lime, TBarColour::Red,
                                                         TBarColour::Purple};

QColor ColourOf(TBarColour colour);

// What a series' bar colours are measured against: its field's average BLOB size and the
// table's BLOB block size, both in bytes.
struct TBarMeasures {
  std::int32_t average = 0;
  std::int32_t blockBytes = 0;
};

// One bar series of the histogram chart: bars at positions 0, 1, 2, ... in the order they
// are added, each with its label, count and colour. Drawn as four QCPBars of the chart, one
// per colour, each holding only the bars of its colour; every bar is drawn at its position
// plus the series' offset, so that series placed at different offsets stand side by side
// within a position and no bar covers another.
//
// Owns its four QCPBars (the chart holds them and this removes them from the chart when
// destroyed); requires the chart to outlive it. The GUI thread only.
class THistogramSeries {
public:
  THistogramSeries(QCustomPlot &chart, const QString &title);
  ~THistogramSeries();
  THistogramSeries(const THistogramSeries &) = delete;
  THistogramSeries &operator=(const THistogramSeries &) = delete;

  const QString &Title() const { return title_; }
  // Adds a bar at the next position.
  void AddBar(double count, const QString &label, TBarColour colour);
  int BarCount() const { return static_cast<int>(bars_.size()); }
  // The bar at a position; throw std::out_of_range for a position without one.
  const QString &Label(int position) const { return BarAt(position).label; }
  double Count(int position) const { return BarAt(position).count; }
  TBarColour Colour(int position) const { return BarAt(position).colour; }
  // The greatest count of its bars, 0 without bars.
  double Highest() const { return highest_; }

  // The figures its colours were chosen by; nothing until they are given.
  void SetMeasures(const TBarMeasures &measures) { measures_ = measures; }
  const std::optional<TBarMeasures> &Measures() const { return measures_; }

  bool Visible() const;
  void SetVisible(bool visible);
  // Where its bars stand: their centres at position + offset, width wide (in positions).
  void Place(double offset, double width);
  double Offset() const { return offset_; }
  double Width() const { return width_; }
  // The QCPBars drawing the bars of that colour (keyed by position + Offset()); throws
  // std::invalid_argument for a value that is not a bar colour.
  QCPBars &BarsOf(TBarColour colour) const;

private:
  struct TBar {
    double count;
    QString label;
    TBarColour colour;
  };
  const TBar &BarAt(int position) const { return bars_.at(static_cast<std::size_t>(position)); }

  QCustomPlot &chart_;
  QString title_;
  std::array<QCPBars *, BarColours.size()> plottables_{};
  std::vector<TBar> bars_;
  double highest_ = 0;
  double offset_ = 0;
  double width_ = 0;
  std::optional<TBarMeasures> measures_;
};

} // namespace nexora
