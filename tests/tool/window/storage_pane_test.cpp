// The window's storage pane and the cancelled run, under an offscreen platform.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <qcustomplot.h>

#include "components/nexora_session.h"
#include "tool/window/form1.h"
#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using testing::TShotsTables;

// Photo: null, 100, 100, 511, 512, 700 and 20,000 bytes; Icon: 10, 20, 20, 300, null, null,
// 600 bytes; BLOB blocks of 512 bytes (payload 494).
const std::vector<int> Photos = {0, 100, 100, 511, 512, 700, 20000};
const std::vector<int> Icons = {10, 20, 20, 300, 0, 0, 600};

// Returns an empty string for a cell that holds no item, so a missing cell fails the comparison
// instead of being dereferenced.
QString Cell(const QTableWidget &table, int row, int column) {
  const QTableWidgetItem *item = table.item(row, column);
  return item == nullptr ? QString() : item->text();
}

// Members are destroyed in reverse order of declaration, so form_ goes before tables_ and the
// temporary tables outlive the window that opened them.
class StoragePaneTest : public ::testing::Test {
protected:
  StoragePaneTest() {
    form_.show();
    // Waiting for exposure means geometry and grabs reflect the laid-out window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }
  void RunFile(const std::string &path) {
    // Replaces the file prompt so the button opens the given path; the tests read results right
    // after the click, so the run has ended by the time mouseClick returns.
    form_.AskForFile = [path] { return std::optional<std::string>(path); };
    QTest::mouseClick(form_.Button1, Qt::LeftButton);
  }
  // Splitting on '\n' gives one entry per log line, so a two-line log compares as two strings.
  QStringList LogLines() const { return form_.Memo1->toPlainText().split('\n'); }

  TShotsTables tables_;
  TForm1 form_;
};

TEST_F(StoragePaneTest, ThePaneSitsBelowTheHistogramsControlsAndGrowsWithTheWindowsWidth) {
  const QRect pane = form_.StoragePane1->geometry();
  for (QWidget *control : std::vector<QWidget *>{form_.Button1, form_.CheckListBox1, form_.Chart1, form_.Memo1,
                                                 form_.ProgressBar1, form_.CancelButton1}) {
    // The pane's top must lie strictly below every control's bottom edge, for each of the six
    // controls.
    EXPECT_GT(pane.top(), control->geometry().bottom()) << control->metaObject()->className();
  }
  EXPECT_LE(pane.bottom(), form_.height());
  EXPECT_FALSE(form_.CancelButton1->isEnabled());
  EXPECT_EQ(form_.StoragePane1->StorageTable1->rowCount(), 0);
  EXPECT_EQ(form_.StoragePane1->StorageTable1->columnCount(), 11);
  const QRect chart = form_.Chart1->geometry();
  form_.resize(form_.size() + QSize(100, 50));
  // Growing the window by 100 by 50 moves the pane down by 50 and widens it by 100 at the same
  // height, while the chart takes both the extra width and the extra height.
  EXPECT_EQ(form_.StoragePane1->geometry(), QRect(pane.topLeft() + QPoint(0, 50), pane.size() + QSize(100, 0)));
  EXPECT_EQ(form_.Chart1->geometry(), QRect(chart.topLeft(), chart.size() + QSize(100, 50)));
}

TEST_F(StoragePaneTest, ARunFillsTheStorageTableAndTheWhatIfChartAndTheCheckListHidesOnlyTheHistogram) {
  RunFile(tables_.Create("shots", Photos, Icons));
  QTableWidget &table = *form_.StoragePane1->StorageTable1;
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(Cell(table, 0, 0), "0 Photo");
  EXPECT_EQ(Cell(table, 1, 0), "1 Icon");
  // Photo: 6 values, 21,923 bytes; blocks 1 + 1 + 2 + 2 + 2 + 41 = 49.
  EXPECT_EQ(Cell(table, 0, 1), "6");
  EXPECT_EQ(Cell(table, 0, 2), "21,923");
  EXPECT_EQ(Cell(table, 0, 4), "49");
  // 49 blocks of 512 bytes: 49 × 512 = 25,088.
  EXPECT_EQ(Cell(table, 0, 5), "25,088");
  EXPECT_EQ(Cell(table, 0, 6), "882");
  EXPECT_EQ(Cell(table, 0, 7), "2,283");
  EXPECT_EQ(Cell(table, 0, 8), "511");
  EXPECT_EQ(Cell(table, 0, 10), "20,000");
  // Icon: 5 values, one block each but the 600 bytes' two.
  EXPECT_EQ(Cell(table, 1, 4), "6");

  QCustomPlot &chart = *form_.StoragePane1->WhatIfChart1;
  ASSERT_EQ(chart.graphCount(), 3);
  EXPECT_EQ(chart.graph(0)->data()->size(), 11);
  ASSERT_EQ(chart.graph(1)->data()->size(), 1);
  EXPECT_EQ(chart.graph(1)->data()->constBegin()->key, 512);
  ASSERT_EQ(chart.graph(2)->data()->size(), 1);
  EXPECT_TRUE(form_.StoragePane1->SuggestionLabel1->text().contains("suggested"));
  EXPECT_TRUE(form_.StoragePane1->SuggestionLabel1->text().contains("now 512"));

  // A zero wait lets pending events run before the window is grabbed, so the saved screenshot
  // shows the filled pane.
  QTest::qWait(0);
  EXPECT_TRUE(form_.grab().save(QStringLiteral(SCREENSHOT_DIR "/window_storage_pane.png")));

  // Hiding a series leaves its storage row.
  form_.CheckListBox1->setCurrentRow(0);
  // Unchecking the box hides only the histogram series.
  form_.CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(form_.SeriesOfItem(0)->Visible());
  EXPECT_EQ(table.rowCount(), 2);
  EXPECT_FALSE(table.isRowHidden(0));
}

class CancelTest : public StoragePaneTest, public ::testing::WithParamInterface<bool> {};

// Esc (false) or the Cancel button (true) pressed while a long run works.
TEST_P(CancelTest, ACancelledRunLogsItsEndAndLeavesTheTableClosed) {
  // Long enough for several progress reports: the first lets the window's events through.
  std::vector<int> photos(8000, 40), icons(8000, 8);
  const std::string path = tables_.Create("long", photos, icons);
  bool pressed = false;
  // A zero-delay timer fires at the first event processing, which happens inside the run when a
  // progress report lets events through; pressed being true afterwards proves the cancel landed
  // mid-run.
  QTimer::singleShot(0, &form_, [&] {
    pressed = true;
    EXPECT_TRUE(form_.Running());
    EXPECT_TRUE(form_.CancelButton1->isEnabled());
    if (GetParam()) {
      QTest::mouseClick(form_.CancelButton1, Qt::LeftButton);
    } else {
      QTest::keyClick(&form_, Qt::Key_Escape);
    }
  });
  RunFile(path);
  EXPECT_TRUE(pressed);
  // A cancelled run leaves exactly two log lines, closes the table, counts no failure and fills no
  // storage row.
  EXPECT_EQ(LogLines(), (QStringList{" Processing " + QString::fromStdString(path), " Cancelled "}));
  EXPECT_FALSE(form_.NEXORATable1.Active());
  EXPECT_FALSE(form_.Running());
  EXPECT_FALSE(form_.CancelButton1->isEnabled());
  EXPECT_TRUE(form_.Button1->isEnabled());
  EXPECT_EQ(form_.FailedRuns(), 0);
  EXPECT_EQ(form_.StoragePane1->StorageTable1->rowCount(), 0);

  // The next run is whole.
  RunFile(tables_.Create("short", Photos, Icons));
  // A whole run right after the cancel shows that the cancelled state does not carry over to the
  // next file.
  EXPECT_EQ(LogLines().back(), " All Done! ");
  EXPECT_EQ(form_.StoragePane1->StorageTable1->rowCount(), 2);
}

// Bool() instantiates the test twice, once for Esc and once for the button.
INSTANTIATE_TEST_SUITE_P(EscOrButton, CancelTest, ::testing::Bool());

} // namespace
} // namespace nexora
