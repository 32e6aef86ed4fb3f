#include "tool/window/histogram_chart.h"

#include <algorithm>
#include <stdexcept>

#include <qcustomplot.h>

namespace nexora {

namespace {

// Of one position's width, the share the bars of all series fill together.
constexpr double BarsShare = 0.8;
// Room above the highest bar.
constexpr double HeadroomFactor = 1.1;
// The widest bar label ("10240") and the gap kept between labels.
const QString WidestLabel = QStringLiteral("10240");
constexpr int LabelGapPixels = 8;
// What the left axis and the margins take of the plot's width, about.
constexpr int SideMarginPixels = 70;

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
  plot.xAxis->setRange(-0.5, 0.5);
  plot.yAxis->setRange(0, 1);
}

} // namespace

THistogramChart::THistogramChart(QCustomPlot &plot)
    : plot_(plot), group_(new QCPBarsGroup(&plot)), ticker_(new QCPAxisTickerText) {
  SetUpPlot(plot_, ticker_);
  // The labels that fit depend on the axis's length, known at each replot.
  QObject::connect(&plot_, &QCustomPlot::beforeReplot, &plot_, [this] { RenewTickLabels(); });
}

THistogramChart::~THistogramChart() {
  QObject::disconnect(&plot_, &QCustomPlot::beforeReplot, &plot_, nullptr);
  series_.clear();
}

THistogramSeries &THistogramChart::AddSeries(const QString &title) {
  series_.push_back(std::make_unique<THistogramSeries>(plot_, *group_, title));
  FitBarWidths();
  return *series_.back();
}

void THistogramChart::AddBar(double count, const QString &label, TBarColour colour) {
  if (series_.empty()) {
    throw std::logic_error("a bar needs a series");
  }
  series_.back()->AddBar(count, label, colour);
}

void THistogramChart::FreeSeries(THistogramSeries &series) {
  const auto found = std::find_if(series_.begin(), series_.end(), [&](const auto &held) { return held.get() == &series; });
  if (found == series_.end()) {
    throw std::invalid_argument("not a series of this chart");
  }
  series_.erase(found);
  FitBarWidths();
}

void THistogramChart::FitBarWidths() {
  // Automatic bar width: the series share one position's room.
  const double width = BarsShare / static_cast<double>(std::max<std::size_t>(series_.size(), 1));
  for (const auto &series : series_) {
    series->SetWidth(width);
  }
}

void THistogramChart::Refresh() {
  int positions = 1;
  double highest = 0;
  for (const auto &series : series_) {
    positions = std::max(positions, series->BarCount());
    highest = std::max(highest, series->Highest());
  }
  plot_.xAxis->setRange(-0.5, positions - 0.5);
  plot_.yAxis->setRange(0, highest > 0 ? highest * HeadroomFactor : 1);
  RenewTickLabels();
  plot_.replot(QCustomPlot::rpQueuedReplot);
}

void THistogramChart::RenewTickLabels() {
  // Each position shows the label of the first visible series with a bar there (of the
  // first series with one when none is visible).
  int positions = 0;
  for (const auto &series : series_) {
    positions = std::max(positions, series->BarCount());
  }
  const int labelPixels = QFontMetrics(plot_.xAxis->tickLabelFont()).horizontalAdvance(WidestLabel) + LabelGapPixels;
  const int axisPixels = std::max(plot_.viewport().width() - SideMarginPixels, labelPixels);
  const int fitting = std::max(1, axisPixels / labelPixels);
  const int step = std::max(1, (positions + fitting - 1) / fitting);
  ticker_->clear();
  for (int position = 0; position < positions; position += step) {
    const THistogramSeries *shown = nullptr;
    for (const auto &series : series_) {
      if (series->BarCount() > position && (shown == nullptr || (!shown->Visible() && series->Visible()))) {
        shown = series.get();
      }
    }
    ticker_->addTick(position, shown->Label(position));
  }
}

} // namespace nexora
