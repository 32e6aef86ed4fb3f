#include "tool/window/histogram_series.h"

#include <algorithm>
#include <stdexcept>

#include <qcustomplot.h>

namespace nexora {

QColor ColourOf(TBarColour colour) { return QColor::fromRgb(static_cast<QRgb>(colour)); }

THistogramSeries::THistogramSeries(QCustomPlot &chart, QCPBarsGroup &group, const QString &title)
    : chart_(chart), title_(title) {
  QCPBars *below = nullptr;
  for (std::size_t i = 0; i < BarColours.size(); ++i) {
    auto *bars = new QCPBars(chart.xAxis, chart.yAxis);
    bars->setName(title);
    bars->removeFromLegend();
    // Thousands of sizes share the axis: crisp bars of a pixel or more stay visible.
    bars->setAntialiased(false);
    bars->setPen(QPen(ColourOf(BarColours[i]), 0));
    bars->setBrush(ColourOf(BarColours[i]));
    bars->setWidthType(QCPBars::wtPlotCoords);
    if (below == nullptr) {
      bars->setBarsGroup(&group);
    } else {
      bars->moveAbove(below);
    }
    bars_[i] = bars;
    below = bars;
  }
}

THistogramSeries::~THistogramSeries() {
  // Top first, so that no bars are left pointing at a removed one below.
  for (auto bars = bars_.rbegin(); bars != bars_.rend(); ++bars) {
    chart_.removePlottable(*bars);
  }
}

void THistogramSeries::AddBar(double count, const QString &label, TBarColour colour) {
  const double position = static_cast<double>(labels_.size());
  BarsOf(colour).addData(position, count);
  labels_.push_back(label);
  highest_ = std::max(highest_, count);
}

bool THistogramSeries::Visible() const { return bars_.front()->visible(); }

void THistogramSeries::SetVisible(bool visible) {
  for (QCPBars *bars : bars_) {
    bars->setVisible(visible);
  }
}

void THistogramSeries::SetWidth(double width) {
  for (QCPBars *bars : bars_) {
    bars->setWidth(width);
  }
}

QCPBars &THistogramSeries::BarsOf(TBarColour colour) const {
  const auto found = std::find(BarColours.begin(), BarColours.end(), colour);
  if (found == BarColours.end()) {
    throw std::invalid_argument("not a bar colour");
  }
  return *bars_[static_cast<std::size_t>(found - BarColours.begin())];
}

} // namespace nexora
