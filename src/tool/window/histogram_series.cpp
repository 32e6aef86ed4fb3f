/*
 * Each series keeps its bars in bars_ and mirrors them into one QCPBars per entry of BarColours,
 * so each bar lands in the plottable of its colour. AddBar writes to both. Place sets every
 * plottable's width and re-keys all data when the offset moves. The destructor takes the
 * plottables off the chart.
 */
#include "tool/window/histogram_series.h"

#include <algorithm>
#include <stdexcept>

#include <qcustomplot.h>

namespace nexora {

namespace {

// The index of a colour in BarColours, which is also its QCPBars' index.
std::size_t ColourIndex(TBarColour colour) {
  // This is a linear search over the four colours. A value outside BarColours throws, and that
  // error reaches AddBar, Place and BarsOf callers.
  const auto found = std::find(BarColours.begin(), BarColours.end(), colour);
  if (found == BarColours.end()) {
    throw std::invalid_argument("not a bar colour");
  }
  return static_cast<std::size_t>(found - BarColours.begin());
}

} // namespace

QColor ColourOf(TBarColour colour) { return QColor::fromRgb(static_cast<QRgb>(colour)); }

THistogramSeries::THistogramSeries(QCustomPlot &chart, const QString &title) : chart_(chart), title_(title) {
  for (std::size_t i = 0; i < BarColours.size(); ++i) {
    auto *bars = new QCPBars(chart.xAxis, chart.yAxis);
    bars->setName(title);
    bars->removeFromLegend();
    // Thousands of sizes share the axis: crisp bars of a pixel or more stay visible.
    bars->setAntialiased(false);
    // A zero-width pen is a cosmetic one-pixel outline in the bar's own colour.
    bars->setPen(QPen(ColourOf(BarColours[i]), 0));
    bars->setBrush(ColourOf(BarColours[i]));
    // Widths are in axis units, positions, so bars widen and narrow with the bottom axis's zoom.
    bars->setWidthType(QCPBars::wtPlotCoords);
    plottables_[i] = bars;
  }
}

THistogramSeries::~THistogramSeries() {
  for (QCPBars *bars : plottables_) {
    // QCustomPlot deletes a plottable it removes, so the chart must still be alive here.
    chart_.removePlottable(bars);
  }
}

void THistogramSeries::AddBar(double count, const QString &label, TBarColour colour) {
  QCPBars &bars = BarsOf(colour);
  // The key is the next position plus the current offset. For example, the third bar at offset
  // -0.2 sits at 1.8.
  bars.addData(static_cast<double>(bars_.size()) + offset_, count);
  bars_.push_back({count, label, colour});
  // highest_ starts at 0, so counts that are all negative leave it at 0.
  highest_ = std::max(highest_, count);
}

// SetVisible changes all four plottables together, so the first one speaks for the series.
bool THistogramSeries::Visible() const { return plottables_.front()->visible(); }

void THistogramSeries::SetVisible(bool visible) {
  for (QCPBars *bars : plottables_) {
    bars->setVisible(visible);
  }
}

void THistogramSeries::Place(double offset, double width) {
  width_ = width;
  for (QCPBars *bars : plottables_) {
    bars->setWidth(width);
  }
  // The comparison is exact. An unchanged offset skips rebuilding the data, while the width above
  // is still applied.
  if (offset == offset_) {
    return;
  }
  offset_ = offset;
  // Each colour's bars again, in position order, at the new offset.
  std::array<QVector<QCPBarsData>, BarColours.size()> placed;
  // Position order is kept within each colour, so every vector is already sorted by key. That lets
  // set take it as sorted.
  for (std::size_t position = 0; position < bars_.size(); ++position) {
    const TBar &bar = bars_[position];
    placed[ColourIndex(bar.colour)].append(QCPBarsData(static_cast<double>(position) + offset_, bar.count));
  }
  for (std::size_t i = 0; i < BarColours.size(); ++i) {
    plottables_[i]->data()->set(placed[i], true);
  }
}

QCPBars &THistogramSeries::BarsOf(TBarColour colour) const { return *plottables_[ColourIndex(colour)]; }

} // namespace nexora
