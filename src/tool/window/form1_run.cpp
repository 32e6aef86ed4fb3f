#include <exception>

#include <QCoreApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "tool/histogram_run.h"
#include "tool/window/display_text.h"
#include "tool/window/form1.h"

namespace nexora {

namespace {

// The check-list item's role that holds its series.
constexpr int SeriesRole = Qt::UserRole;
// Item height at 96 dpi.
constexpr int ItemPixels = 13;
// How long a run may keep the window's events waiting.
constexpr qint64 EventsEveryMs = 50;

} // namespace

void TForm1::FormCreate() {
  Memo1->clear();
  CheckListBox1->clear();
}

void TForm1::Button1Click() {
  const std::optional<std::string> path = AskForFile();
  if (!path) {
    return;
  }
  RunFile(*path);
}

void TForm1::RunFile(const std::string &path) {
  if (closeAfterRun_) {
    // The window is closing: no further run.
    return;
  }
  // The run keeps the events flowing; a second press must wait for its end.
  Button1->setEnabled(false);
  OpenAction1->setEnabled(false);
  running_ = true;
  cancelRequested_ = false;
  CancelButton1->setEnabled(true);
  const QString file = DisplayText(path);
  setWindowTitle(QString::fromLatin1(WindowCaption) + QStringLiteral(" - ") + QFileInfo(file).fileName());
  ProgressBar1->setFormat(QStringLiteral("%v of %m"));
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  passwordPrompt_.BeginTable(QFileInfo(file).fileName());
  // The first progress report lets the events through: the window shows the run under
  // way, and Esc or Cancel works from the start, however fast the walk.
  sinceEvents_.invalidate();
  THistogramRunEnd end = THistogramRunEnd::Done;
  try {
    end = RunHistogram(NEXORATable1, path, *this);
  } catch (const std::exception &error) {
    ++failedRuns_;
    chart_.Refresh();
    ShowError(error.what());
  }
  chart_.Refresh();
  running_ = false;
  cancelRequested_ = false;
  CancelButton1->setEnabled(false);
  Button1->setEnabled(true);
  OpenAction1->setEnabled(true);
  if (end == THistogramRunEnd::Cancelled) {
    const int percent = static_cast<int>(100LL * ProgressBar1->value() / std::max(ProgressBar1->maximum(), 1));
    ShowIdle(QStringLiteral("Cancelled at %1 %").arg(percent));
  } else {
    ShowIdle(QStringLiteral("Ready"));
  }
  if (closeAfterRun_) {
    // Closing was asked during the run: close once the caller's work is done.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TForm1::ShowIdle(const QString &text) {
  // The bar keeps how far the last run went; its text says the window waits.
  ProgressBar1->setFormat(text);
}

void TForm1::CancelRun() {
  if (running_) {
    cancelRequested_ = true;
  }
}

void TForm1::CheckListBox1Click() {
  const int index = CheckListBox1->currentRow();
  if (index < 0) {
    return;
  }
  THistogramSeries *series = SeriesOfItem(index);
  if (series == nullptr) {
    return;
  }
  series->SetVisible(CheckListBox1->item(index)->checkState() == Qt::Checked);
  chart_.Refresh();
}

void TForm1::FormDestroy() {
  for (int i = CheckListBox1->count() - 1; i >= 0; --i) {
    if (THistogramSeries *series = SeriesOfItem(i)) {
      CheckListBox1->item(i)->setData(SeriesRole, QVariant());
      chart_.FreeSeries(*series);
    }
  }
}

THistogramSeries *TForm1::SeriesOfItem(int index) const {
  const QListWidgetItem *item = CheckListBox1->item(index);
  return item == nullptr ? nullptr : reinterpret_cast<THistogramSeries *>(item->data(SeriesRole).value<quintptr>());
}

void TForm1::AddLogLine(const std::string &line) { Memo1->appendPlainText(DisplayText(line)); }

std::size_t TForm1::ItemCount() const { return static_cast<std::size_t>(CheckListBox1->count()); }

void TForm1::TableOpened(std::int32_t blobBlockBytes) {
  blockBytes_ = blobBlockBytes;
  chartReport_.TableOpened(blobBlockBytes);
}

void TForm1::StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &) {
  StoragePane1->AddFigures(seriesName_, figures);
}

void TForm1::WhatIf(const TTableWhatIf &whatIf) { StoragePane1->ShowWhatIf(whatIf, blockBytes_); }

void TForm1::AddSeries(const std::string &itemText, const std::string &fieldName) {
  seriesName_ = QString::number(CheckListBox1->count()) + QStringLiteral(" ") + DisplayText(fieldName);
  chartReport_.AddSeries(itemText, fieldName);
  THistogramSeries &series = chartReport_.LastSeries();
  auto *item = new QListWidgetItem(DisplayText(itemText));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setSizeHint(QSize(0, Scaled(ItemPixels)));
  item->setData(SeriesRole, QVariant::fromValue(reinterpret_cast<quintptr>(&series)));
  item->setCheckState(Qt::Checked);
  CheckListBox1->addItem(item);
  chart_.Refresh();
}

void TForm1::AddBar(std::int32_t count, const std::string &label, TBarColour colour) {
  chartReport_.AddBar(count, label, colour);
}

// The log already shows the average and the largest size; the series' item names the
// average beside the block size its colours are measured against.
void TForm1::FieldSummary(const THistogramFieldSummary &summary) {
  chartReport_.FieldSummary(summary);
  QListWidgetItem *item = CheckListBox1->item(CheckListBox1->count() - 1);
  if (item != nullptr) {
    // Not a change of its check box: the list's itemChanged stays quiet.
    const QSignalBlocker quiet(CheckListBox1);
    item->setToolTip(QStringLiteral("%1\nAverage BLOB size %2 bytes, largest %3 bytes; BLOB block size %4 bytes")
                         .arg(item->text())
                         .arg(summary.average)
                         .arg(summary.largest)
                         .arg(blockBytes_));
  }
}

void TForm1::Progress(std::int64_t recordsDone, std::int64_t recordCount) {
  // The bar counts in ints; tables hold at most 2^31 records.
  ProgressBar1->setRange(0, static_cast<int>(std::max<std::int64_t>(recordCount, 1)));
  ProgressBar1->setValue(static_cast<int>(std::min(recordsDone, recordCount)));
  if (sinceEvents_.isValid() && sinceEvents_.elapsed() < EventsEveryMs) {
    return;
  }
  QCoreApplication::processEvents();
  sinceEvents_.start();
}

} // namespace nexora
