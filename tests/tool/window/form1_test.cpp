#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>

#include <qcustomplot.h>

#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "tool/window/form1.h"
#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using testing::TDialogAnswer;
using testing::TShotsTables;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One bar as the chart draws it: its position, count and colour.
using TDrawnBar = std::tuple<double, double, TBarColour>;

std::vector<TDrawnBar> DrawnBars(const THistogramSeries &series) {
  std::vector<TDrawnBar> drawn;
  for (TBarColour colour : BarColours) {
    const QCPBars &bars = series.BarsOf(colour);
    EXPECT_EQ(bars.brush().color(), ColourOf(colour));
    for (auto bar = bars.data()->constBegin(); bar != bars.data()->constEnd(); ++bar) {
      // Each bar stands at its position plus its series' offset.
      const double position = std::round(bar->key - series.Offset());
      EXPECT_DOUBLE_EQ(bar->key, position + series.Offset());
      drawn.emplace_back(position, bar->value, colour);
    }
  }
  std::sort(drawn.begin(), drawn.end(), [](const auto &a, const auto &b) { return std::get<0>(a) < std::get<0>(b); });
  return drawn;
}

// The bottom axis's labels by position.
std::map<double, QString> TickLabels(const QCustomPlot &chart) {
  const auto ticker = chart.xAxis->ticker().dynamicCast<QCPAxisTickerText>();
  EXPECT_FALSE(ticker.isNull());
  return ticker.isNull() ? std::map<double, QString>() : ticker->ticks().toStdMap();
}

QStringList LogLines(const TForm1 &form) {
  const QString text = form.Memo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

QStringList ItemTexts(const TForm1 &form) {
  QStringList texts;
  for (int i = 0; i < form.CheckListBox1->count(); ++i) {
    texts << form.CheckListBox1->item(i)->text();
  }
  return texts;
}

// Photo: null, 100, 100, 511, 512, 700 and 20,000 bytes (average 3653, an overflow);
// Icon: 10, 20, 20, 300, null, null, 600 bytes (average 190).
const std::vector<int> Photos = {0, 100, 100, 511, 512, 700, 20000};
const std::vector<int> Icons = {10, 20, 20, 300, 0, 0, 600};

class WindowTest : public ::testing::Test {
protected:
  WindowTest() {
    form_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }
  ~WindowTest() override {
    if (DefaultSession().Active()) {
      DefaultSession().RemoveAllPasswords();
    }
  }
  // The next press of the button chooses this file (nothing: the dialog is cancelled).
  void Choose(std::optional<std::string> path) {
    form_.AskForFile = [path] { return path; };
  }
  void Press() { QTest::mouseClick(form_.Button1, Qt::LeftButton); }
  QStringList RunLog(const std::string &path) const {
    const QString file = QString::fromStdString(path);
    return {" Processing " + file,       " working on Photo",         "Average BLOB size is 3653",
            "Largest BLOB size is 20000", " working on Icon",          "Average BLOB size is 190",
            "Largest BLOB size is 600",  " All Done! "};
  }
  void ClickItem(int index) {
    QListWidget &list = *form_.CheckListBox1;
    const QRect rect = list.visualItemRect(list.item(index));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 2, rect.center().y()));
  }

  TShotsTables tables_;
  TForm1 form_;
};

TEST_F(WindowTest, StartsWithItsControlsInPlaceAndNothingLogged) {
  const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
  const auto at = [scale](int left, int top, int width, int height) {
    const auto s = [scale](int pixels) { return static_cast<int>(pixels * scale + 0.5); };
    return QRect(s(left), s(top), s(width), s(height));
  };
  EXPECT_EQ(form_.windowTitle(), "Nexora Blob Histogram");
  // The designed 903 by 480, and the storage pane below the histogram's controls, under
  // the menu bar.
  EXPECT_EQ(form_.ClientArea1->size(), at(0, 0, 903, 664).size());
  const std::vector<std::tuple<QWidget *, QRect>> places = {
      {form_.Button1, at(432, 320, 113, 25)},     {form_.Memo1, at(8, 32, 113, 249)},
      {form_.Chart1, at(128, 32, 696, 250)},      {form_.CheckListBox1, at(8, 320, 393, 97)},
  };
  for (const auto &[control, place] : places) {
    EXPECT_EQ(control->geometry(), place) << control->metaObject()->className();
  }
  // Labels sit at their places and are at least as wide as designed and as their caption.
  for (const auto &[label, place] : {std::pair{form_.Label1, at(24, 16, 30, 13)}, std::pair{form_.Label2, at(32, 296, 42, 13)}}) {
    EXPECT_EQ(label->geometry().topLeft(), place.topLeft());
    EXPECT_EQ(label->height(), place.height());
    EXPECT_GE(label->width(), std::max(place.width(), label->sizeHint().width()));
  }
  EXPECT_EQ(form_.Label1->text(), "Status");
  EXPECT_EQ(form_.Label2->text(), "Chart set");
  EXPECT_EQ(form_.Button1->text(), "Select DataSet");
  EXPECT_TRUE(form_.Memo1->isReadOnly());
  EXPECT_EQ(form_.Memo1->toPlainText(), "");
  EXPECT_EQ(form_.CheckListBox1->count(), 0);
  EXPECT_FALSE(form_.NEXORATable1.AutoDisplayLabels());
  EXPECT_FALSE(form_.NEXORATable1.CopyOnAppend());
  // Tab order: the button, the log, the chart, the check list.
  form_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  form_.Button1->setFocus();
  for (QWidget *next : std::vector<QWidget *>{form_.Memo1, form_.Chart1, form_.CheckListBox1}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  // The chart: title, axis titles, no legend, white.
  auto *title = qobject_cast<QCPTextElement *>(form_.Chart1->plotLayout()->element(0, 0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Blob Field Histgram");
  EXPECT_EQ(form_.Chart1->xAxis->label(), "Bytes");
  EXPECT_EQ(form_.Chart1->yAxis->label(), "Count");
  EXPECT_FALSE(form_.Chart1->legend->visible());
  EXPECT_EQ(form_.Chart1->axisRect()->backgroundBrush().color(), QColor(Qt::white));
  EXPECT_EQ(form_.Chart1->plottableCount(), 0);
}

TEST_F(WindowTest, ResizingGrowsTheChartAndTheLogAndKeepsTheOthersByTheirEdges) {
  const QRect chart = form_.Chart1->geometry(), memo = form_.Memo1->geometry();
  const QRect button = form_.Button1->geometry(), list = form_.CheckListBox1->geometry();
  const QRect label = form_.Label1->geometry(), label2 = form_.Label2->geometry();
  form_.resize(form_.size() + QSize(100, 50));
  EXPECT_EQ(form_.Chart1->geometry(), QRect(chart.topLeft(), chart.size() + QSize(100, 50)));
  EXPECT_EQ(form_.Memo1->geometry(), QRect(memo.topLeft(), memo.size() + QSize(0, 50)));
  EXPECT_EQ(form_.Button1->geometry(), button.translated(0, 50));
  EXPECT_EQ(form_.CheckListBox1->geometry(), list.translated(0, 50));
  EXPECT_EQ(form_.Label2->geometry(), label2.translated(0, 50));
  EXPECT_EQ(form_.Label1->geometry(), label);
  // The progress bar stays right of the button and under the chart.
  EXPECT_GT(form_.ProgressBar1->geometry().left(), form_.Button1->geometry().right());
  EXPECT_GT(form_.ProgressBar1->geometry().top(), form_.Chart1->geometry().bottom());
}

TEST_F(WindowTest, TheDialogAsksForDataFilesAndCancellingItChangesNothing) {
  tables_.Create("shots", Photos, Icons);
  Choose(std::nullopt);
  Press();
  EXPECT_EQ(form_.Memo1->toPlainText(), "");
  EXPECT_EQ(form_.CheckListBox1->count(), 0);
  EXPECT_EQ(form_.Chart1->plottableCount(), 0);
  EXPECT_FALSE(form_.NEXORATable1.Active());

  // The window's own dialog: filtered to data files; cancelled.
  TDialogAnswer<QFileDialog> cancel([](QFileDialog &dialog) {
    // Qt tidies the filter's spaces away.
    EXPECT_EQ(dialog.nameFilters(), QStringList{"Database (*.dat)"});
    dialog.reject();
  });
  TForm1 fresh;
  fresh.Button1->click();
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(fresh.Memo1->toPlainText(), "");
  EXPECT_EQ(fresh.CheckListBox1->count(), 0);
}

TEST_F(WindowTest, TheWindowsDialogRunsTheFileChosenInIt) {
  const std::string path = tables_.Create("shots", Photos, Icons);
  TForm1 fresh;
  // The dialog's own widgets, whatever the platform's dialogs would be.
  fresh.OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  TDialogAnswer<QFileDialog> choose([&](QFileDialog &dialog) {
    // As a user would: types the path into the file name box.
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    static_cast<QDialog &>(dialog).accept();

  });
  fresh.Button1->click();
  EXPECT_EQ(choose.Answered(), 1);
  EXPECT_EQ(LogLines(fresh), RunLog(path));
}

TEST_F(WindowTest, ARunLogsAndAddsACheckedItemAndASeriesOfColouredLabelledBarsPerBlobField) {
  const std::string path = tables_.Create("shots", Photos, Icons);
  Choose(path);
  Press();
  EXPECT_EQ(LogLines(form_), RunLog(path));
  const QString file = QString::fromStdString(path);
  EXPECT_EQ(ItemTexts(form_), (QStringList{"0 " + file + " Photo", "1 " + file + " Icon"}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(form_.CheckListBox1->item(i)->checkState(), Qt::Checked);
    ASSERT_NE(form_.SeriesOfItem(i), nullptr);
    EXPECT_TRUE(form_.SeriesOfItem(i)->Visible());
  }
  EXPECT_FALSE(form_.NEXORATable1.Active());
  EXPECT_TRUE(form_.Button1->isEnabled());
  // The progress shows the last field's walk complete: all records done.
  EXPECT_EQ(form_.ProgressBar1->maximum(), static_cast<int>(Icons.size()));
  EXPECT_EQ(form_.ProgressBar1->value(), form_.ProgressBar1->maximum());

  using enum TBarColour;
  THistogramSeries &photo = *form_.SeriesOfItem(0);
  EXPECT_EQ(photo.Title(), "Photo");
  EXPECT_THAT(DrawnBars(photo), ElementsAre(TDrawnBar{0, 1, Green}, TDrawnBar{1, 2, Green}, TDrawnBar{2, 1, Green},
                                            TDrawnBar{3, 1, Lime}, TDrawnBar{4, 1, Lime}, TDrawnBar{5, 1, Purple}));
  THistogramSeries &icon = *form_.SeriesOfItem(1);
  EXPECT_THAT(DrawnBars(icon), ElementsAre(TDrawnBar{0, 2, Green}, TDrawnBar{1, 1, Green}, TDrawnBar{2, 2, Green},
                                           TDrawnBar{3, 1, Red}, TDrawnBar{4, 1, Purple}));
  // Side by side: each series' bars, of every colour, at its own offset within a position,
  // apart from the next series' and as wide as those.
  EXPECT_GT(photo.Width(), 0);
  EXPECT_EQ(photo.Width(), icon.Width());
  EXPECT_LT(photo.Offset() + photo.Width() / 2, icon.Offset() - icon.Width() / 2);
  for (TBarColour colour : BarColours) {
    EXPECT_EQ(photo.BarsOf(colour).width(), photo.Width());
  }
  const std::map<double, QString> labels = {{0, "0"}, {1, "100"}, {2, "511"}, {3, "512"}, {4, "700"}, {5, "10240"}};
  EXPECT_EQ(TickLabels(*form_.Chart1), labels);

  QTest::qWait(0);
  const QString screenshot = QStringLiteral(SCREENSHOT_DIR "/window_after_run.png");
  EXPECT_TRUE(form_.grab().save(screenshot));

  // A second press adds a second set, numbered on.
  Press();
  EXPECT_EQ(ItemTexts(form_).mid(2), (QStringList{"2 " + file + " Photo", "3 " + file + " Icon"}));
  EXPECT_EQ(form_.Chart1->plottableCount(), 4 * static_cast<int>(BarColours.size()));
}

TEST_F(WindowTest, ATableWithoutBlobFieldsLogsOnlyItsStartAndEnd) {
  const std::string path = tables_.CreateWithoutBlobs("plain");
  Choose(path);
  Press();
  EXPECT_EQ(LogLines(form_), (QStringList{" Processing " + QString::fromStdString(path), " All Done! "}));
  EXPECT_EQ(form_.CheckListBox1->count(), 0);
  EXPECT_EQ(form_.Chart1->plottableCount(), 0);
}

TEST_F(WindowTest, TheCheckListHidesAndShowsASeriesOnItsClick) {
  Choose(tables_.Create("shots", Photos, Icons));
  Press();
  THistogramSeries &photo = *form_.SeriesOfItem(0);
  QListWidget &list = *form_.CheckListBox1;
  ASSERT_EQ(list.currentRow(), -1);

  // Without a selected item a click does nothing, whatever the check boxes say (the box
  // is set quietly: a change of a box is a click on its item).
  {
    const QSignalBlocker quiet(list);
    list.item(0)->setCheckState(Qt::Unchecked);
  }
  form_.CheckListBox1Click();
  EXPECT_TRUE(photo.Visible());

  // Clicking the unchecked item hides its series; its labels give way to the next one's.
  ClickItem(0);
  EXPECT_EQ(list.currentRow(), 0);
  EXPECT_FALSE(photo.Visible());
  EXPECT_TRUE(form_.SeriesOfItem(1)->Visible());
  EXPECT_EQ(TickLabels(*form_.Chart1).at(3), "300");
  // Checked again and clicked: shown again.
  list.item(0)->setCheckState(Qt::Checked);
  ClickItem(0);
  EXPECT_TRUE(photo.Visible());
  EXPECT_EQ(TickLabels(*form_.Chart1).at(3), "512");
}

TEST_F(WindowTest, AnErrorShowsItsMessageAndTheNextPressWorks) {
  const std::string good = tables_.Create("shots", Photos, Icons);
  const std::string corrupt = tables_.Path("broken.dat");
  std::ofstream(corrupt) << std::string(2048, 'x');
  std::ofstream(tables_.Path("broken.idx")) << std::string(2048, 'x');
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {"missing file", tables_.Path("missing.dat")},
      {"corrupt table", corrupt},
  };
  int failed = 0;
  for (const auto &[name, path] : cases) {
    SCOPED_TRACE(name);
    QString shown;
    TDialogAnswer<QMessageBox> box([&](QMessageBox &message) {
      shown = message.text();
      message.accept();
    });
    Choose(path);
    Press();
    EXPECT_EQ(box.Answered(), 1);
    EXPECT_THAT(shown.toStdString(), ::testing::HasSubstr("NEXORA Engine Error"));
    EXPECT_EQ(form_.FailedRuns(), ++failed);
    EXPECT_FALSE(form_.NEXORATable1.Active());
    EXPECT_TRUE(form_.Button1->isEnabled());
    // The next press works.
    form_.Memo1->clear();
    Choose(good);
    Press();
    EXPECT_EQ(LogLines(form_), RunLog(good));
  }
}

TEST_F(WindowTest, AnEncryptedTableAsksForItsPassword) {
  const std::string path = tables_.Create("vault", Photos, Icons, "open sesame");
  // Cancelled: the run ends with the engine's refusal.
  {
    TDialogAnswer<QInputDialog> cancel([&](QInputDialog &dialog) {
      EXPECT_FALSE(form_.Button1->isEnabled());
      EXPECT_EQ(dialog.textEchoMode(), QLineEdit::Password);
      dialog.reject();
    });
    TDialogAnswer<QMessageBox> box([](QMessageBox &message) { message.accept(); });
    Choose(path);
    Press();
    EXPECT_EQ(cancel.Answered(), 1);
    EXPECT_EQ(box.Answered(), 1);
    EXPECT_EQ(form_.FailedRuns(), 1);
    EXPECT_EQ(form_.Memo1->toPlainText(), "");
  }
  // Answered: the table opens and the run goes through.
  TDialogAnswer<QInputDialog> answer([](QInputDialog &dialog) {
    dialog.setTextValue("open sesame");
    dialog.accept();
  });
  Press();
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_EQ(LogLines(form_), RunLog(path));
  EXPECT_EQ(form_.FailedRuns(), 1);
}

TEST_F(WindowTest, FormDestroyFreesEverySeriesThroughTheItems) {
  Choose(tables_.Create("shots", Photos, Icons));
  Press();
  ASSERT_EQ(form_.Chart1->plottableCount(), 2 * static_cast<int>(BarColours.size()));
  form_.FormDestroy();
  EXPECT_EQ(form_.Chart1->plottableCount(), 0);
  EXPECT_EQ(form_.CheckListBox1->count(), 2);
  EXPECT_EQ(form_.SeriesOfItem(0), nullptr);
  EXPECT_EQ(form_.SeriesOfItem(1), nullptr);
}

} // namespace
} // namespace nexora
