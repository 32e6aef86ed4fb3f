/*
 * Lays out a read-only table of per-series storage figures beside a logarithmic chart of BLOB file
 * size by block size, with a status line under the chart. The constructor builds the table's
 * columns from StorageColumns and prepares three graphs (the size curve, the current marker and
 * the suggested marker) plus a text ticker for the size axis. PlaceControls reruns on every
 * resize. AddFigures appends one row per call, and ShowWhatIf replaces the chart's data, rescales
 * and re-ticks the size axis and rewrites the line.
 */
#include "tool/window/storage_pane.h"

#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

#include <qcustomplot.h>

namespace nexora {

namespace {

// Of the pane's width, what the chart takes.
constexpr double ChartShare = 0.3;
constexpr int Gap = 8;
// This is the least height of the line under the chart; a taller font raises it in PlaceControls.
constexpr int LabelHeight = 16;
// Both colours also go into the label's HTML, so each marker and its text match.
const QColor CurrentColour(0, 0, 255);
const QColor SuggestedColour(255, 128, 0);

// Whole byte counts with English digit grouping, e.g. 1234567 gives "1,234,567"; every numeric
// table cell uses this.
QString Bytes(std::int64_t bytes) { return QLocale(QLocale::English).toString(static_cast<qlonglong>(bytes)); }

// A byte count with its unit, for the line under the chart.
QString Weight(std::int64_t bytes, int precision = 1) {
  // The traditional format counts in 1024s with the older unit names, so 1536 bytes at precision 1
  // reads "1.5 KB".
  return QLocale(QLocale::English).formattedDataSize(bytes, precision, QLocale::DataSizeTraditionalFormat);
}

// Draws points only, with no connecting line, and fills and outlines them in the one colour; the
// two single-point markers use it.
QCPGraph *MarkerGraph(QCustomPlot &plot, const QColor &colour, QCPScatterStyle::ScatterShape shape, int size) {
  QCPGraph *graph = plot.addGraph();
  graph->setLineStyle(QCPGraph::lsNone);
  graph->setScatterStyle(QCPScatterStyle(shape, colour, colour, size));
  return graph;
}

} // namespace

// The table starts with no rows and one column per StorageColumns title; AddFigures fills column 0
// with the name and the rest with figures.
TStoragePane::TStoragePane(QWidget *parent)
    : QWidget(parent), StorageTable1(new QTableWidget(0, static_cast<int>(std::size(StorageColumns)), this)),
      WhatIfChart1(new QCustomPlot(this)), SuggestionLabel1(new QLabel(this)) {
  QStringList titles;
  for (const char *title : StorageColumns) {
    titles << QString::fromLatin1(title);
  }
  StorageTable1->setHorizontalHeaderLabels(titles);
  StorageTable1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StorageTable1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StorageTable1->verticalHeader()->setVisible(false);
  // Row height is the font's line height plus 4 pixels.
  StorageTable1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  StorageTable1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  StorageTable1->setWordWrap(false);

  QCustomPlot &plot = *WhatIfChart1;
  plot.setFont(font());
  plot.setBackground(Qt::white);
  plot.legend->setVisible(false);
  // Inserting row 0 above the axis rect gives the title its own row at the top.
  plot.plotLayout()->insertRow(0);
  QFont titleFont = font();
  titleFont.setBold(true);
  plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, QString::fromLatin1(WhatIfChartTitle), titleFont));
  plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
  QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
  // Ticks fall on each power of four from 64 to 65536; sizes of 1024 and up are labelled in K, so
  // 4096 reads "4K".
  for (const std::int32_t size : {64, 256, 1024, 4096, 16384, 65536}) {
    ticker->addTick(size, size >= 1024 ? QString::number(size / 1024) + "K" : QString::number(size));
  }
  plot.xAxis->setTicker(ticker);
  plot.xAxis->setLabel(QStringLiteral("Block size"));
  plot.yAxis->setLabel(QStringLiteral("File bytes"));
  // The range reaches a little past the outer ticks, 64 and 65536, so both sit inside the axis.
  plot.xAxis->setRange(48, 88000);
  plot.yAxis->setRange(0, 1);
  plot.xAxis->setTickLabelFont(font());
  plot.yAxis->setTickLabelFont(font());
  plot.xAxis->setLabelFont(font());
  plot.yAxis->setLabelFont(font());
  // File sizes span decades from the best block size to the worst: a logarithmic axis
  // keeps the neighbourhood of the best one readable.
  plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
  // Kept as a member so ShowWhatIf can clear and refill the size ticks on each run.
  sizeTicker_ = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
  plot.yAxis->setTicker(sizeTicker_);
  plot.yAxis->setRange(1, 10);
  // Graphs added later draw over earlier ones, so the two markers made after this curve sit on top
  // of it.
  sizes_ = plot.addGraph();
  sizes_->setPen(QPen(Qt::darkGray, 1.5));
  sizes_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::darkGray, Qt::white, 5));
  current_ = MarkerGraph(plot, CurrentColour, QCPScatterStyle::ssDiamond, 11);
  suggested_ = MarkerGraph(plot, SuggestedColour, QCPScatterStyle::ssStar, 14);

  SuggestionLabel1->setText(QStringLiteral("No table run yet"));
  PlaceControls();
}

void TStoragePane::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TStoragePane::PlaceControls() {
  // Example: a 1000-pixel pane gives a 300-pixel chart and a 692-pixel table; max keeps the table
  // width from going negative when the pane is very narrow.
  const int chartWidth = static_cast<int>(width() * ChartShare);
  const int tableWidth = std::max(0, width() - chartWidth - Gap);
  StorageTable1->setGeometry(0, 0, tableWidth, height());
  const int labelHeight = std::max(LabelHeight, fontMetrics().height() + 2);
  // The chart stops where the label begins, and the label fills the bottom of the chart's column.
  WhatIfChart1->setGeometry(tableWidth + Gap, 0, chartWidth, std::max(0, height() - labelHeight));
  SuggestionLabel1->setGeometry(tableWidth + Gap, height() - labelHeight, chartWidth, labelHeight);
}

void TStoragePane::AddFigures(const QString &series, const TBlobStorageFigures &figures) {
  const int row = StorageTable1->rowCount();
  StorageTable1->insertRow(row);
  // These follow StorageColumns after "Series": column c + 1 takes numbers[c].
  const std::int64_t numbers[] = {figures.values,    figures.storedBytes, figures.expandedBytes, figures.blocks,
                                  figures.fileBytes, figures.headerBytes, figures.tailBytes,     figures.p50,
                                  figures.p90,       figures.p99};
  auto *name = new QTableWidgetItem(series);
  name->setToolTip(series);
  StorageTable1->setItem(row, 0, name);
  for (std::size_t c = 0; c < std::size(numbers); ++c) {
    auto *item = new QTableWidgetItem(Bytes(numbers[c]));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StorageTable1->setItem(row, static_cast<int>(c + 1), item);
  }
  // Keeps the newest row in view.
  StorageTable1->scrollToBottom();
}

void TStoragePane::ShowWhatIf(const TTableWhatIf &whatIf, std::int32_t tableBlockSize) {
  QVector<double> keys, values;
  // Starting at 1 keeps the axis top positive even when every size is 0 or there are no rows.
  std::int64_t largest = 1;
  std::int64_t currentBytes = 0, suggestedBytes = 0;
  for (const TWhatIfRow &row : whatIf.rows) {
    keys << row.blockSize;
    values << static_cast<double>(row.fileBytes);
    largest = std::max(largest, row.fileBytes);
    // currentBytes stays 0 when no row has the table's block size; suggestedBytes does the same
    // for the suggested size.
    if (row.blockSize == tableBlockSize) {
      currentBytes = row.fileBytes;
    }
    if (row.blockSize == whatIf.suggestedBlockSize) {
      suggestedBytes = row.fileBytes;
    }
  }
  // The third argument says the keys are already ascending, so the graph skips sorting; this
  // relies on the rows coming in rising block size.
  sizes_->setData(keys, values, true);
  current_->setData({static_cast<double>(tableBlockSize)}, {static_cast<double>(currentBytes)});
  suggested_->setData({static_cast<double>(whatIf.suggestedBlockSize)}, {static_cast<double>(suggestedBytes)});
  // Zero sizes are skipped because a logarithmic axis cannot show 0; with no positive size,
  // smallest stays at largest.
  std::int64_t smallest = largest;
  for (const TWhatIfRow &row : whatIf.rows) {
    if (row.fileBytes > 0) {
      smallest = std::min(smallest, row.fileBytes);
    }
  }
  // Example: sizes from 1000 to 9000 give a range of about 667 to 13500, keeping the extreme
  // points off the axis edges.
  const double low = static_cast<double>(smallest) / 1.5, high = static_cast<double>(largest) * 1.5;
  WhatIfChart1->yAxis->setRange(low, high);
  // Ticks at powers of two in range (every other one when the range spans more than
  // 2^6), labelled with their binary unit.
  sizeTicker_->clear();
  // For 667 to 13500 the ratio is about 20, so the step is 2 and ticks fall at 1024, 2048, 4096
  // and 8192; above a ratio of 64, stepping by 4 from 1 gives 1, 4, 16 and so on.
  const double factor = high / low > 64 ? 4 : 2;
  for (double tick = 1; tick <= high; tick *= factor) {
    if (tick >= low) {
      // At precision 0, 4096 reads "4 KB".
      sizeTicker_->addTick(tick, Weight(static_cast<std::int64_t>(tick), 0));
    }
  }
  // A queued replot draws once on the next event-loop pass, merging with any other pending replot.
  WhatIfChart1->replot(QCustomPlot::rpQueuedReplot);
  // The diamond and star entities match the current and suggested marker shapes.
  const QString current = QStringLiteral("<font color=\"%1\">&#9670; now %2: %3</font>")
                              .arg(CurrentColour.name())
                              .arg(tableBlockSize)
                              .arg(Weight(currentBytes));
  const QString suggested = QStringLiteral("<font color=\"%1\">&#9733; suggested %2: %3</font>")
                                .arg(SuggestedColour.name())
                                .arg(whatIf.suggestedBlockSize)
                                .arg(Weight(suggestedBytes));
  // Block counts decide whether any BLOB value was sized; all zero means there is nothing to
  // compare.
  const bool anyValue =
      std::any_of(whatIf.rows.begin(), whatIf.rows.end(), [](const TWhatIfRow &row) { return row.blocks > 0; });
  if (!anyValue) {
    SuggestionLabel1->setText(QStringLiteral("Nothing to suggest: no BLOB values"));
  } else if (whatIf.suggestedBlockSize == tableBlockSize) {
    SuggestionLabel1->setText(QStringLiteral("<font color=\"%1\">&#9733; %2 is already the best size (%3)</font>")
                                  .arg(SuggestedColour.name())
                                  .arg(tableBlockSize)
                                  .arg(Weight(currentBytes)));
  } else {
    SuggestionLabel1->setText(current + QStringLiteral(" &nbsp; ") + suggested);
  }
}

} // namespace nexora
