#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QMainWindow>

#include "components/nexora_table.h"
#include "tool/histogram_report.h"
#include "tool/window/chart_report.h"
#include "tool/window/colour_key.h"
#include "tool/window/histogram_chart.h"
#include "tool/window/password_prompt.h"
#include "tool/window/storage_pane.h"
#include "tool/window/tip_filter.h"

class QAction;
class QCustomPlot;
class QFileDialog;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace nexora {

// The window's title; after a run it also names the run's file.
inline constexpr const char *WindowCaption = "Nexora Blob Histogram";

// Whether the window restores its geometry and the dialog's last folder from the user's
// settings and saves them when it closes. Screenshots and tests ignore them, so that the
// window always starts as designed.
enum class TWindowSettings { Ignore, Remember };

// The tool's window, "Nexora Blob Histogram": a button to choose a table's data file, the
// log of each run, the chart with one bar series per BLOB field run so far, and the check
// list that names each series and shows or hides it; below them the storage pane (what each
// series' values cost in the BLOB file, and the last table's file size by block size).
// Controls sit in ClientArea1, the window's client area under its menu bar, where they sit
// at 96 dpi, scaled by the screen's logical dpi; when the window is resized the chart and
// the log grow with it and the other controls keep to the edges they sit by (the pane to the
// bottom, growing in width); the client area is never smaller than designed. While a run
// works, Esc or CancelButton1 cancels it (the run logs " Cancelled " and closes the table),
// and closing the window cancels it and closes the window once the run has stopped.
//
// The menu bar: File > Open... (as Button1), Save chart as PNG or SVG..., Copy chart, Quit;
// Help > About. The title names the file of the latest run.
//
// Owns its controls, the table component NEXORATable1, the chart's series (freed through
// the check list's items by FormDestroy) and the default session's OnPassword while it
// lives. A run reports into the window itself; an error that ends a run is shown in a
// message box and counted, and the window stays usable. The GUI thread only.
class TForm1 : public QMainWindow, public THistogramReport {
public:
  explicit TForm1(TWindowSettings settings = TWindowSettings::Ignore);
  ~TForm1() override;
  TForm1(const TForm1 &) = delete;
  TForm1 &operator=(const TForm1 &) = delete;

  // The window's events.
  void FormCreate();
  void Button1Click();
  void CheckListBox1Click();
  void FormDestroy();

  // One run on the data file, as if it were chosen in the dialog.
  void RunFile(const std::string &path);
  // How many runs an error ended.
  int FailedRuns() const { return failedRuns_; }
  // The series of check-list item i; null once FormDestroy has freed it.
  THistogramSeries *SeriesOfItem(int index) const;

  // Asks which data file to run: the full path, or nothing when cancelled. By default
  // OpenDialog1, filtered to data files; tests put their answer here.
  std::function<std::optional<std::string>()> AskForFile;
  // Asks where to save the chart: a path ending in ".png" or ".svg", or nothing when
  // cancelled. By default a save dialog; tests put their answer here.
  std::function<std::optional<std::string>()> AskForChartFile;
  // Shows the message of an error that ended a run: by default in a message box; a caller
  // that must not wait for a person (a screenshot) puts its own here.
  std::function<void(const std::string &message)> ShowError;

  // The menu commands.
  // Saves the chart as the file AskForChartFile names (SVG for ".svg", else PNG); a file
  // that cannot be written is reported through ShowError.
  void SaveChart();
  // Puts the chart's image on the clipboard.
  void CopyChart();
  void ShowAbout();

  // THistogramReport: a run's log lines, series, bars and progress.
  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override;
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;
  void TableOpened(std::int32_t blobBlockBytes) override;
  void StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) override;
  void WhatIf(const TTableWhatIf &whatIf) override;
  bool CancelRequested() override { return cancelRequested_; }

  // Asks the running run to stop at its next progress report; nothing between runs.
  void CancelRun();
  // Whether a run is working.
  bool Running() const { return running_; }

  QWidget *ClientArea1;
  QLabel *Label1;
  QLabel *Label2;
  QPushButton *Button1;
  QPlainTextEdit *Memo1;
  QCustomPlot *Chart1;
  QListWidget *CheckListBox1;
  QProgressBar *ProgressBar1;
  TColourKey *ColourKey1;
  QPushButton *CancelButton1;
  TStoragePane *StoragePane1;
  QFileDialog *OpenDialog1;
  QAction *OpenAction1;
  QAction *SaveChartAction1;
  QAction *CopyChartAction1;
  QAction *QuitAction1;
  QAction *AboutAction1;
  TNEXORATable NEXORATable1;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildMenus();
  void PlaceControls();
  int Scaled(int pixels) const;
  std::optional<std::string> AskOpenDialog();
  std::optional<std::string> AskSaveDialog();
  void ShowIdle(const QString &text);

  double scale_;
  TWindowSettings settings_;
  THistogramChart chart_;
  // Turns the run's series, bars and summaries into chart calls.
  TChartReport chartReport_;
  TTipFilter logTips_;
  TPasswordPrompt passwordPrompt_;
  QElapsedTimer sinceEvents_;
  int failedRuns_ = 0;
  bool running_ = false;
  bool cancelRequested_ = false;
  // Closing was asked during a run: the window closes once the run has stopped.
  bool closeAfterRun_ = false;
  std::int32_t blockBytes_ = 0;
  // The storage table's name of the series being walked: its item number and field.
  QString seriesName_;
};

} // namespace nexora
