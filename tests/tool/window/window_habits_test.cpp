// The window as a desktop user meets it: the check list's boxes clicked and toggled from
// the keyboard (checked in the chart's pixels), the menu bar and its shortcuts, the
// password prompt, closing during a run, remembered settings and the idle texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <map>
#include <optional>

#include <qcustomplot.h>

#include "components/nexora_session.h"
#include "tool/window/form1.h"
#include "tool/window/storage_pane.h"
#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using ::testing::HasSubstr;
using testing::TDialogAnswer;
using testing::TShotsTables;

// Photo has green, lime and purple bars and no red one; Icon green, red and purple and no
// lime one: the lime and red pixels of the chart tell which series is drawn.
const std::vector<int> Photos = {0, 100, 100, 511, 512, 700, 20000};
const std::vector<int> Icons = {10, 20, 20, 300, 0, 0, 600};

// How many pixels of each bar colour the chart shows on screen.
std::map<TBarColour, int> ColourPixels(QCustomPlot &chart) {
  chart.replot();
  const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::map<TBarColour, int> pixels;
  for (TBarColour colour : {TBarColour::Green, TBarColour::Lime, TBarColour::Red, TBarColour::Purple}) {
    pixels[colour] = 0;
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb rgb = image.pixel(x, y) & 0xFFFFFF;
      for (auto &[colour, count] : pixels) {
        count += rgb == static_cast<QRgb>(colour) ? 1 : 0;
      }
    }
  }
  return pixels;
}

// Lets events through until the condition holds or five seconds have passed.
bool WaitUntil(const std::function<bool()> &condition) {
  for (int waited = 0; waited < 5000 && !condition(); waited += 10) {
    QTest::qWait(10);
  }
  return condition();
}

class WindowHabitsTest : public ::testing::Test {
protected:
  WindowHabitsTest() {
    form_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }
  ~WindowHabitsTest() override {
    if (DefaultSession().Active()) {
      DefaultSession().RemoveAllPasswords();
    }
  }
  void RunFile(const std::string &path) {
    form_.AskForFile = [path] { return std::optional<std::string>(path); };
    QTest::mouseClick(form_.Button1, Qt::LeftButton);
  }
  // Clicks the check box of item i where the style draws it.
  void ClickCheckBox(int index) {
    QListWidget &list = *form_.CheckListBox1;
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = list.visualItemRect(list.item(index));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list.item(index)->text();
    const QRect box = list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
  }
  void Activate() {
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  }
  QStringList LogLines() const { return form_.Memo1->toPlainText().split('\n'); }

  TShotsTables tables_;
  TForm1 form_;
};

TEST_F(WindowHabitsTest, ACheckBoxClickedOnAnItemThatIsNotSelectedHidesAndShowsItsOwnSeries) {
  RunFile(tables_.Create("shots", Photos, Icons));
  QListWidget &list = *form_.CheckListBox1;
  THistogramSeries &photo = *form_.SeriesOfItem(0), &icon = *form_.SeriesOfItem(1);
  const std::map<TBarColour, int> both = ColourPixels(*form_.Chart1);
  ASSERT_GT(both.at(TBarColour::Lime), 0);
  ASSERT_GT(both.at(TBarColour::Red), 0);

  // Icon selected, Photo's box clicked: Photo goes, and with it every lime pixel; Icon's
  // red bars stay as they were.
  list.setCurrentRow(1);
  ClickCheckBox(0);
  EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list.currentRow(), 0);
  EXPECT_FALSE(photo.Visible());
  EXPECT_TRUE(icon.Visible());
  std::map<TBarColour, int> shown = ColourPixels(*form_.Chart1);
  EXPECT_EQ(shown.at(TBarColour::Lime), 0);
  EXPECT_GT(shown.at(TBarColour::Red), 0);

  // Icon's box, Photo now selected: Icon goes too, and the chart shows no bar at all.
  ClickCheckBox(1);
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_FALSE(icon.Visible());
  shown = ColourPixels(*form_.Chart1);
  for (const auto &[colour, count] : shown) {
    EXPECT_EQ(count, 0) << static_cast<int>(colour);
  }

  // Photo's box again: Photo alone comes back, with no red pixel.
  ClickCheckBox(0);
  EXPECT_TRUE(photo.Visible());
  EXPECT_FALSE(icon.Visible());
  shown = ColourPixels(*form_.Chart1);
  EXPECT_EQ(shown.at(TBarColour::Red), 0);
  EXPECT_EQ(shown.at(TBarColour::Lime), both.at(TBarColour::Lime));
}

TEST_F(WindowHabitsTest, AZoomStaysWhileSeriesAreHiddenAndShownAndTheOverflowLabelFitsAtTheRightEnd) {
  RunFile(tables_.Create("shots", Photos, Icons));
  QCustomPlot &chart = *form_.Chart1;
  chart.replot();
  // The overflow bar is Photo's last: its label, centred under it, lies inside the chart,
  // where the plot draws it instead of leaving it out as clipped.
  const double last = form_.SeriesOfItem(0)->BarCount() - 1;
  const int half = QFontMetrics(chart.xAxis->tickLabelFont()).horizontalAdvance("10240") / 2;
  EXPECT_LE(chart.xAxis->coordToPixel(last) + half, chart.viewport().right());

  const QCPRange whole = chart.xAxis->range();
  const QPointF centre = chart.axisRect()->rect().center();
  QWheelEvent wheel(centre, chart.mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&chart, &wheel);
  const QCPRange zoomed = chart.xAxis->range();
  ASSERT_LT(zoomed.size(), whole.size());
  ClickCheckBox(0);
  EXPECT_EQ(chart.xAxis->range(), zoomed);
  ClickCheckBox(0);
  EXPECT_EQ(chart.xAxis->range(), zoomed);
  // A new run's positions fit the axis again.
  RunFile(tables_.Create("more", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_GT(chart.xAxis->range().size(), whole.size());
}

TEST_F(WindowHabitsTest, ArrowsAndSpaceToggleTheSeriesOfTheItemMovedTo) {
  RunFile(tables_.Create("shots", Photos, Icons));
  Activate();
  QListWidget &list = *form_.CheckListBox1;
  list.setFocus();
  list.setCurrentRow(0);
  QTest::keyClick(&list, Qt::Key_Down);
  ASSERT_EQ(list.currentRow(), 1);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_TRUE(form_.SeriesOfItem(0)->Visible());
  EXPECT_FALSE(form_.SeriesOfItem(1)->Visible());
  EXPECT_EQ(ColourPixels(*form_.Chart1).at(TBarColour::Red), 0);
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_TRUE(form_.SeriesOfItem(1)->Visible());
  EXPECT_GT(ColourPixels(*form_.Chart1).at(TBarColour::Red), 0);
}

TEST_F(WindowHabitsTest, TheItemsTooltipNamesTheAverageAndTheBlockSize) {
  RunFile(tables_.Create("shots", Photos, Icons));
  EXPECT_THAT(form_.CheckListBox1->item(0)->toolTip().toStdString(),
              HasSubstr("Average BLOB size 3653 bytes, largest 20000 bytes; BLOB block size 512 bytes"));
  EXPECT_THAT(form_.CheckListBox1->item(1)->toolTip().toStdString(), HasSubstr("Average BLOB size 190 bytes"));
  // Setting the tooltip is no click: nothing got selected.
  EXPECT_EQ(form_.CheckListBox1->currentRow(), -1);
}

TEST_F(WindowHabitsTest, TheMenuSavesAndCopiesTheChartAndItsShortcutsWork) {
  const std::string path = tables_.Create("shots", Photos, Icons);
  Activate();
  // Ctrl+O chooses a file as the button does.
  form_.AskForFile = [path] { return std::optional<std::string>(path); };
  QTest::keyClick(&form_, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(LogLines().back(), " All Done! ");
  EXPECT_EQ(form_.windowTitle(), "Nexora Blob Histogram - shots.dat");

  struct TCase {
    std::string file;
    std::function<bool(const QByteArray &)> decodes;
  };
  const std::vector<TCase> cases = {
      {"chart.png",
       [&](const QByteArray &bytes) { return QImage::fromData(bytes, "PNG").size() == form_.Chart1->size(); }},
      {"chart.svg", [](const QByteArray &bytes) { return bytes.contains("<svg") && bytes.contains("</svg>"); }},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.file);
    const std::string saved = tables_.Path(test.file);
    form_.AskForChartFile = [saved] { return std::optional<std::string>(saved); };
    QTest::keyClick(&form_, Qt::Key_S, Qt::ControlModifier);
    QFile file(QString::fromStdString(saved));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(test.decodes(file.readAll()));
  }
  // A file that cannot be written is reported, not passed over.
  std::string shown;
  form_.ShowError = [&](const std::string &message) { shown = message; };
  form_.AskForChartFile = [&] { return std::optional<std::string>(tables_.Path("no/such/folder/chart.png")); };
  form_.SaveChartAction1->trigger();
  EXPECT_THAT(shown, HasSubstr("no/such/folder/chart.png"));

  QApplication::clipboard()->clear();
  form_.Chart1->setFocus();
  QTest::keyClick(form_.Chart1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->image().size(), form_.Chart1->size());

  // Ctrl+Q closes the window.
  QTest::keyClick(&form_, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form_.isVisible());
}

TEST_F(WindowHabitsTest, TheMenuBarSitsAboveTheClientAreaAndAboutNamesTheLibraries) {
  EXPECT_EQ(form_.ClientArea1->geometry().top(), form_.menuBar()->geometry().bottom() + 1);
  QStringList menus;
  for (QAction *action : form_.menuBar()->actions()) {
    menus << action->text();
  }
  EXPECT_EQ(menus, (QStringList{"&File", "&Help"}));
  QString about;
  TDialogAnswer<QMessageBox> box([&](QMessageBox &message) {
    about = message.text();
    message.accept();
  });
  form_.AboutAction1->trigger();
  EXPECT_EQ(box.Answered(), 1);
  for (const char *part : {"nexora-blob-histogram", "Nexora engine 4.27", "Qt 6", "QCustomPlot 2", "zlib 1", "ICU "}) {
    EXPECT_THAT(about.toStdString(), HasSubstr(part));
  }
}

TEST_F(WindowHabitsTest, AWrongPasswordIsSaidSoWithTheTablesNameAndTheRightOneOpensIt) {
  const std::string path = tables_.Create("vault", Photos, Icons, "open sesame");
  QStringList questions;
  TDialogAnswer<QInputDialog> answer([&](QInputDialog &dialog) {
    questions << dialog.labelText();
    dialog.setTextValue(questions.size() == 1 ? "not it" : "open sesame");
    dialog.accept();
  });
  RunFile(path);
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[0], "The table vault.dat is encrypted. Enter its password:");
  EXPECT_EQ(questions[1], "Wrong password for the table vault.dat. Enter its password:");
  EXPECT_EQ(LogLines().back(), " All Done! ");
  EXPECT_EQ(form_.FailedRuns(), 0);
}

TEST_F(WindowHabitsTest, ClosingTheWindowDuringARunCancelsItAndThenCloses) {
  std::vector<int> photos(8000, 40), icons(8000, 8);
  const std::string path = tables_.Create("long", photos, icons);
  bool closedDuringRun = false;
  QTimer::singleShot(0, &form_, [&] {
    closedDuringRun = form_.Running();
    form_.close();
  });
  RunFile(path);
  EXPECT_TRUE(closedDuringRun);
  EXPECT_EQ(LogLines().back(), " Cancelled ");
  EXPECT_FALSE(form_.NEXORATable1.Active());
  EXPECT_THAT(form_.ProgressBar1->text().toStdString(), ::testing::MatchesRegex("Cancelled at [0-9]+ %"));
  // The window closes once the run has stopped, and runs nothing more.
  EXPECT_TRUE(WaitUntil([&] { return !form_.isVisible(); }));
  form_.RunFile(tables_.Create("short", Photos, Icons));
  EXPECT_EQ(LogLines().back(), " Cancelled ");
}

TEST_F(WindowHabitsTest, IdleTheProgressReadsReadyAndTheAdvisorSpeaksInWords) {
  EXPECT_EQ(form_.ProgressBar1->text(), "Ready");
  // Every value just fits one of the table's 512-byte blocks (494 bytes after the header).
  RunFile(tables_.Create("fits", {490, 490, 480, 470}, {494, 485, 490, 488}));
  EXPECT_EQ(form_.ProgressBar1->text(), "Ready");
  EXPECT_THAT(form_.StoragePane1->SuggestionLabel1->text().toStdString(), HasSubstr("512 is already the best size ("));
  // BLOB fields, but no value in them.
  RunFile(tables_.Create("empty", {0, 0}, {0, 0}));
  EXPECT_THAT(form_.StoragePane1->SuggestionLabel1->text().toStdString(), HasSubstr("no BLOB values"));
}

TEST_F(WindowHabitsTest, TheLogShowsEveryLineWholeAndTheClientAreaNeverShrinksBelowItsDesign) {
  const std::string path = tables_.Create("shots", Photos, Icons);
  RunFile(path);
  // Nothing hides sideways: the narrow log wraps its lines.
  EXPECT_EQ(form_.Memo1->horizontalScrollBar()->maximum(), 0);
  // Resting the mouse on a wrapped line shows the line whole.
  QWidget &viewport = *form_.Memo1->viewport();
  const QPoint first = form_.Memo1->cursorRect(QTextCursor(form_.Memo1->document()->firstBlock())).center();
  QHelpEvent help(QEvent::ToolTip, first, viewport.mapToGlobal(first));
  QApplication::sendEvent(&viewport, &help);
  EXPECT_EQ(QToolTip::text(), " Processing " + QString::fromStdString(path));
  const QSize designed = form_.ClientArea1->size();
  form_.resize(200, 150);
  QApplication::processEvents();
  EXPECT_GE(form_.ClientArea1->width(), designed.width());
  EXPECT_GE(form_.ClientArea1->height(), designed.height());
}

TEST(WindowSettings, TheGeometryIsRememberedOnlyByAWindowThatRemembers) {
  QSize closedAt;
  {
    TForm1 first(TWindowSettings::Remember);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    first.resize(first.size() + QSize(120, 80));
    QApplication::processEvents();
    closedAt = first.size();
    first.close();
  }
  TForm1 remembering(TWindowSettings::Remember);
  EXPECT_EQ(remembering.size(), closedAt);
  TForm1 ignoring;
  EXPECT_NE(ignoring.size(), closedAt);
}

} // namespace
} // namespace nexora
