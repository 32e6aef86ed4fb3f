#include "tool/window/histogram_chart.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <qcustomplot.h>

#include "tool/blob_size_histogram.h"
#include "tool/window/bar_meaning.h"
#include "tool/window/tip_filter.h"

namespace nexora {

namespace {

// Of one position's width, the share the series take together, and of each series' share
// the part its bars fill (the rest parts it from its neighbours).
constexpr double BarsShare = 0.8;
constexpr double BarFill = 0.8;
// Room above the highest bar.
constexpr double HeadroomFactor = 1.1;
// The overflow bar's label, also the widest label, and the gap kept between labels.
const QString OverflowLabel = QString::number(TBlobSizeHistogram::OverflowBucket);
constexpr int LabelGapPixels = 8;
// What the left axis and the margins take of the plot's width, about.
constexpr int SideMarginPixels = 70;
// Half a position: the room around the first and the last position.
constexpr double HalfPosition = 0.5;

void SetUpPlot(QCustomPlot &plot, const QSharedPointer<QCPAxisTickerText> &ticker) {
  plot.setBackground(Qt::white);
  plot.axisRect()->setBackground(Qt::white);
  plot.legend->setVisible(false);
  plot.plotLayout()->insertRow(0);
  QFont titleFont = plot.font();
  titleFont.setBold(true);
  plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, QString::fromLatin1(ChartTitle), titleFont));
  plot.xAxis->setLabel(QString::fromLatin1(BytesAxisTitle));
  plot.yAxis->setLabel(QString::fromLatin1(CountAxisTitle));
  plot.xAxis->setTicker(ticker);
  plot.xAxis->setTickLabelRotation(0);
  plot.xAxis->grid()->setVisible(false);
  plot.xAxis->setRange(-HalfPosition, HalfPosition);
  plot.yAxis->setRange(0, 1);
  // Sizes run along the bottom axis only: the counts stay whole.
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // The last position's label is centred under its bar at the axis's right end: the plot
  // keeps room for half of the widest one, which it would otherwise leave out as clipped.
  const int halfLabel = QFontMetrics(plot.xAxis->tickLabelFont()).horizontalAdvance(OverflowLabel) / 2;
  plot.axisRect()->setMinimumMargins(QMargins(0, 0, halfLabel + LabelGapPixels, 0));
  plot.axisRect()->setRangeDrag(Qt::Horizontal);
  plot.axisRect()->setRangeZoom(Qt::Horizontal);
}

} // namespace

THistogramChart::THistogramChart(QCustomPlot &plot)
    : plot_(plot), ticker_(new QCPAxisTickerText), fittedLower_(-HalfPosition), fittedUpper_(HalfPosition) {
  SetUpPlot(plot_, ticker_);
  // The labels that fit depend on the axis's length and range, known at each replot.
  QObject::connect(&plot_, &QCustomPlot::beforeReplot, &receiver_, [this] { RenewTickLabels(); });
  QObject::connect(plot_.xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), &receiver_,
                   [this](const QCPRange &range) { KeepInFittedRange(range); });
  QObject::connect(&plot_, &QCustomPlot::mouseDoubleClick, &receiver_, [this] {
    plot_.xAxis->setRange(fittedLower_, fittedUpper_);
    plot_.replot(QCustomPlot::rpQueuedReplot);
  });
  tips_ = std::make_unique<TTipFilter>(plot_, [this](QPoint pixel) -> std::optional<QString> {
    const std::optional<TBarPlace> bar = BarAt(pixel);
    return bar ? std::optional(BarTipText(*bar->series, bar->position)) : std::nullopt;
  });
}

THistogramChart::~THistogramChart() = default;

THistogramSeries &THistogramChart::AddSeries(const QString &title) {
  series_.push_back(std::make_unique<THistogramSeries>(plot_, title));
  PlaceSeries();
  return *series_.back();
}

void THistogramChart::AddBar(double count, const QString &label, TBarColour colour) {
  if (series_.empty()) {
    throw std::logic_error("a bar needs a series");
  }
  series_.back()->AddBar(count, label, colour);
}

void THistogramChart::SetMeasures(const TBarMeasures &measures) {
  if (series_.empty()) {
    throw std::logic_error("measures need a series");
  }
  series_.back()->SetMeasures(measures);
}

void THistogramChart::FreeSeries(THistogramSeries &series) {
  const auto found =
      std::find_if(series_.begin(), series_.end(), [&](const auto &held) { return held.get() == &series; });
  if (found == series_.end()) {
    throw std::invalid_argument("not a series of this chart");
  }
  series_.erase(found);
  PlaceSeries();
}

void THistogramChart::PlaceSeries() {
  // Automatic bar width: the series share one position's room, each at its own offset.
  const double share = BarsShare / static_cast<double>(std::max<std::size_t>(series_.size(), 1));
  for (std::size_t i = 0; i < series_.size(); ++i) {
    series_[i]->Place((static_cast<double>(i) + HalfPosition) * share - BarsShare / 2, share * BarFill);
  }
}

void THistogramChart::Refresh() {
  int positions = 1;
  double highest = 0;
  for (const auto &series : series_) {
    positions = std::max(positions, series->BarCount());
    highest = std::max(highest, series->Highest());
  }
  // A zoom the user chose stays while the positions stay (a series hidden or shown); new
  // positions fit the axis to all of them again.
  const bool zoomed = plot_.xAxis->range() != QCPRange(fittedLower_, fittedUpper_);
  const double upper = positions - HalfPosition;
  const bool grown = upper != fittedUpper_;
  fittedLower_ = -HalfPosition;
  fittedUpper_ = upper;
  if (!zoomed || grown) {
    plot_.xAxis->setRange(fittedLower_, fittedUpper_);
  }
  plot_.yAxis->setRange(0, highest > 0 ? highest * HeadroomFactor : 1);
  RenewTickLabels();
  plot_.replot(QCustomPlot::rpQueuedReplot);
}

std::optional<TBarPlace> THistogramChart::BarAt(QPoint pixel) const {
  if (!plot_.axisRect()->rect().contains(pixel)) {
    return std::nullopt;
  }
  const double key = plot_.xAxis->pixelToCoord(pixel.x());
  const double value = plot_.yAxis->pixelToCoord(pixel.y());
  for (const auto &series : series_) {
    const auto position = static_cast<int>(std::lround(key - series->Offset()));
    if (series->Visible() && position >= 0 && position < series->BarCount() &&
        std::abs(key - series->Offset() - position) <= series->Width() / 2 && value >= 0 &&
        value <= series->Count(position)) {
      return TBarPlace{series.get(), position};
    }
  }
  return std::nullopt;
}

void THistogramChart::KeepInFittedRange(const QCPRange &range) {
  // Zoomed out, the whole fitted range; panned, no further than its ends.
  if (range.size() >= fittedUpper_ - fittedLower_) {
    if (range.lower != fittedLower_ || range.upper != fittedUpper_) {
      plot_.xAxis->setRange(fittedLower_, fittedUpper_);
    }
  } else if (range.lower < fittedLower_) {
    plot_.xAxis->setRange(fittedLower_, fittedLower_ + range.size());
  } else if (range.upper > fittedUpper_) {
    plot_.xAxis->setRange(fittedUpper_ - range.size(), fittedUpper_);
  }
}

void THistogramChart::RenewTickLabels() {
  // Each position shows the label of the first visible series with a bar there (of the
  // first series with one when none is visible).
  int positions = 0;
  for (const auto &series : series_) {
    positions = std::max(positions, series->BarCount());
  }
  const auto shownAt = [&](int position) -> const QString & {
    const THistogramSeries *shown = nullptr;
    for (const auto &series : series_) {
      if (series->BarCount() > position && (shown == nullptr || (!shown->Visible() && series->Visible()))) {
        shown = series.get();
      }
    }
    return shown->Label(position);
  };
  // The overflow bars, each its series' last, keep their labels whatever the thinning.
  std::vector<int> kept;
  for (const auto &series : series_) {
    const int last = series->BarCount() - 1;
    if (last >= 0 && shownAt(last) == OverflowLabel && std::find(kept.begin(), kept.end(), last) == kept.end()) {
      kept.push_back(last);
    }
  }
  // Every step-th position of the visible range, so that the labels stay put while it pans.
  const QCPRange range = plot_.xAxis->range();
  const int labelPixels = QFontMetrics(plot_.xAxis->tickLabelFont()).horizontalAdvance(OverflowLabel) + LabelGapPixels;
  const int axisPixels = std::max(plot_.viewport().width() - SideMarginPixels, labelPixels);
  const int fitting = std::max(1, axisPixels / labelPixels);
  const int step = std::max(1, static_cast<int>(std::ceil(range.size() / fitting)));
  const int first = std::max(0, static_cast<int>(std::ceil(range.lower / step))) * step;
  const int last = std::min(positions - 1, static_cast<int>(std::floor(range.upper)));
  ticker_->clear();
  for (int position = first; position <= last; position += step) {
    const bool nearKept = std::any_of(kept.begin(), kept.end(), [&](int k) { return std::abs(k - position) < step; });
    if (!nearKept) {
      ticker_->addTick(position, shownAt(position));
    }
  }
  for (int position : kept) {
    ticker_->addTick(position, OverflowLabel);
  }
}

} // namespace nexora
