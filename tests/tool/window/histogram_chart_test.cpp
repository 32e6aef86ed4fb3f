#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <nlohmann/json.hpp>
#include <qcustomplot.h>

#include "components/nexora_table.h"
#include "tool/histogram_run.h"
#include "tool/window/bar_meaning.h"
#include "tool/window/chart_report.h"
#include "tool/window/colour_key.h"
#include "tool/window/histogram_chart.h"
#include "tool/window/window_test_support.h"

namespace nexora {
namespace {

using testing::TShotsTables;

// Block size 512. Photo: 100, 100, 600, 700 and 20,000 bytes (average 4300: green, lime,
// lime and the overflow purple); Icon: 10, 20, 20, 300 and null (average 87: green, green,
// green, red); Thumb: 10, 10, 10, 400, 600 (average 206: green, red, purple).
const std::vector<TShotsTables::TBlobColumn> ThreeFields = {
    {"Photo", {100, 100, 600, 700, 20000}},
    {"Icon", {10, 20, 20, 300, 0}},
    {"Thumb", {10, 10, 10, 400, 600}},
};

// Runs nexora-blob-histogram with the arguments (each quoted), its standard output and
// error into the files; returns its exit status.
int RunProgram(const std::vector<std::string> &arguments, const std::string &outputFile, const std::string &errorFile) {
  std::string command = BLOB_HISTOGRAM_PROGRAM;
  for (const std::string &argument : arguments) {
    command += " '" + argument + "'";
  }
  command += " >'" + outputFile + "' 2>'" + errorFile + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsBarColour(QRgb pixel) {
  return std::any_of(BarColours.begin(), BarColours.end(),
                     [&](TBarColour colour) { return ColourOf(colour).rgb() == (pixel | 0xFF000000u); });
}

// A bar found in an image: its columns, colour and height in pixels.
struct TFoundBar {
  int left, right;
  QRgb colour;
  int height;
};

// The bars of a chart image, left to right. Every bar stands on the same baseline (count 0):
// the lowest row with a bar's colour. The bars are read on a row above the axis's tick
// marks: each run of bar-coloured pixels there is one bar, which must be of one colour
// through its width (two bars touching would share no gap and fail that).
std::vector<TFoundBar> FindBars(const QImage &image) {
  int baseline = -1;
  for (int y = image.height() - 1; y >= 0 && baseline < 0; --y) {
    for (int x = 0; x < image.width() && baseline < 0; ++x) {
      baseline = IsBarColour(image.pixel(x, y)) ? y : -1;
    }
  }
  constexpr int AboveTickMarks = 10;
  const int row = baseline - AboveTickMarks;
  std::vector<TFoundBar> bars;
  for (int x = 0; x < image.width(); ++x) {
    const QRgb pixel = image.pixel(x, row);
    if (!IsBarColour(pixel)) {
      continue;
    }
    if (!bars.empty() && bars.back().right == x - 1) {
      EXPECT_EQ(bars.back().colour, pixel) << "two bars touch at x " << x;
      bars.back().right = x;
    } else {
      bars.push_back({x, x, pixel, 0});
    }
  }
  for (TFoundBar &bar : bars) {
    int top = row;
    const int middle = (bar.left + bar.right) / 2;
    while (top > 0 && image.pixel(middle, top - 1) == bar.colour) {
      --top;
    }
    bar.height = baseline - top + 1;
  }
  return bars;
}

TEST(HistogramPng, DrawsEveryBarOfEverySeriesAsItsOwnRectangleOfItsColour) {
  TShotsTables tables;
  const std::string table = tables.CreateBlobFields("three", ThreeFields);
  const std::string png = tables.Path("chart.png");
  const std::string json = tables.Path("run.json");
  const std::string errors = tables.Path("errors.txt");
  ASSERT_EQ(RunProgram({"--headless", "--json", "--png", png, "--size", "1200x600", table}, json, errors), 0)
      << std::ifstream(errors).rdbuf();
  const nlohmann::json document = nlohmann::json::parse(std::ifstream(json));
  const nlohmann::json &series = document.at("runs").at(0).at("series");
  ASSERT_EQ(series.size(), ThreeFields.size());

  // The bars as they should stand, left to right: by position, then by series.
  struct TExpected {
    QRgb colour;
    int count;
  };
  std::vector<TExpected> expected;
  std::map<std::string, int> colours;
  for (std::size_t position = 0;; ++position) {
    const std::size_t before = expected.size();
    for (const nlohmann::json &one : series) {
      if (position < one.at("bars").size()) {
        const nlohmann::json &bar = one.at("bars").at(position);
        const std::string colour = bar.at("colour");
        ++colours[colour];
        expected.push_back({QColor(QString::fromStdString(colour)).rgb(), bar.at("count").get<int>()});
      }
    }
    if (expected.size() == before) {
      break;
    }
  }
  ASSERT_EQ(colours.size(), BarColours.size()) << "the table gives bars of every colour";

  const QImage image = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(1200, 600));
  const std::vector<TFoundBar> found = FindBars(image);
  ASSERT_EQ(found.size(), expected.size());
  const int highest =
      std::max_element(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.count < b.count; })->count;
  const int tallest =
      std::max_element(found.begin(), found.end(), [](auto &a, auto &b) { return a.height < b.height; })->height;
  constexpr int MinimumWidth = 5;
  constexpr int HeightSlack = 2;
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE("bar " + std::to_string(i));
    EXPECT_EQ(found[i].colour, expected[i].colour);
    EXPECT_GE(found[i].right - found[i].left + 1, MinimumWidth);
    EXPECT_NEAR(found[i].height, static_cast<double>(tallest) * expected[i].count / highest, HeightSlack);
  }
}

// A chart of its own, shown offscreen, with the run of a table reported into it.
class ChartTest : public ::testing::Test {
protected:
  static constexpr QSize PlotSize{900, 400};

  ChartTest() : chart_(plot_) {
    plot_.resize(PlotSize);
    plot_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&plot_));
  }
  // Runs the table into the chart through a chart report, then fits and draws it.
  void Run(const std::string &path) {
    TNEXORATable table;
    TChartReport report(chart_);
    RunHistogram(table, path, report);
    Draw();
  }
  void Draw() {
    chart_.Refresh();
    plot_.replot();
  }
  // The middle of a series' bar, in the plot's pixels.
  QPoint MiddleOf(std::size_t series, int position) const {
    const THistogramSeries &one = chart_.Series(series);
    return QPointF(plot_.xAxis->coordToPixel(position + one.Offset()),
                   plot_.yAxis->coordToPixel(one.Count(position) / 2))
        .toPoint();
  }
  // The mouse comes to rest at the point: moved there, then the tooltip event Qt sends.
  void RestAt(QPoint point) {
    QTest::mouseMove(&plot_, point);
    QHelpEvent event(QEvent::ToolTip, point, plot_.mapToGlobal(point));
    QApplication::sendEvent(&plot_, &event);
  }

  QCustomPlot plot_;
  THistogramChart chart_;
};

TEST_F(ChartTest, ABarsTooltipTellsItsFieldSizeCountAndWhatItsColourMeans) {
  TShotsTables tables;
  Run(tables.CreateBlobFields("three", ThreeFields));
  ASSERT_EQ(chart_.SeriesCount(), 3u);
  struct TCase {
    std::size_t series;
    int position;
    QString text;
  };
  const std::vector<TCase> cases = {
      {0, 0, "Photo\nSize: 100 bytes\nCount: 2\nat or below the average (4300)\nbelow the block size (512)"},
      {0, 2, "Photo\nSize: 700 bytes\nCount: 1\nat or below the average (4300)\nnot below the block size (512)"},
      {0, 3,
       "Photo\nSize: 10239 bytes or more, or negative\nCount: 1\nabove the average (4300)\n"
       "not below the block size (512)"},
      {1, 3, "Icon\nSize: 300 bytes\nCount: 1\nabove the average (87)\nbelow the block size (512)"},
      {2, 0, "Thumb\nSize: 10 bytes\nCount: 3\nat or below the average (206)\nbelow the block size (512)"},
      {2, 2, "Thumb\nSize: 600 bytes\nCount: 1\nabove the average (206)\nnot below the block size (512)"},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.text.toStdString());
    RestAt(MiddleOf(test.series, test.position));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), test.text);
  }

  // Between two series' bars, and above a bar: no bar, no tooltip.
  const QPoint between = (MiddleOf(0, 1) + MiddleOf(1, 1)) / 2;
  const QPoint above = MiddleOf(2, 0) - QPoint(0, MiddleOf(2, 0).y() - plot_.axisRect()->top() - 2);
  for (const QPoint point : {between, above}) {
    EXPECT_FALSE(chart_.BarAt(point));
    RestAt(point);
    const QDeadlineTimer hang(std::chrono::seconds(10));
    while (QToolTip::isVisible() && !hang.hasExpired()) {
      QTest::qWait(10);
    }
    EXPECT_FALSE(QToolTip::isVisible());
  }
  // A hidden series has no tooltips.
  chart_.Series(0).SetVisible(false);
  EXPECT_FALSE(chart_.BarAt(MiddleOf(0, 0)));
}

// The bottom axis's labels by position, and the pixels between neighbours.
std::map<double, QString> TickLabels(const QCustomPlot &plot) {
  return plot.xAxis->ticker().dynamicCast<QCPAxisTickerText>()->ticks().toStdMap();
}

// Whether no two labels in the visible range come closer than the widest label.
void ExpectLabelsApart(const QCustomPlot &plot) {
  const int widest = QFontMetrics(plot.xAxis->tickLabelFont()).horizontalAdvance(QStringLiteral("10240"));
  std::optional<double> previous;
  for (const auto &[position, label] : TickLabels(plot)) {
    if (plot.xAxis->range().contains(position)) {
      if (previous) {
        EXPECT_GE(plot.xAxis->coordToPixel(position) - plot.xAxis->coordToPixel(*previous), widest)
            << "labels at " << *previous << " and " << position;
      }
      previous = position;
    }
  }
}

// A series of that many bars labelled 0, 1, 2, ... and the overflow bar last.
void AddCountingSeries(THistogramChart &chart, int bars) {
  chart.AddSeries(QStringLiteral("Photo"));
  for (int i = 0; i + 1 < bars; ++i) {
    chart.AddBar(1, QString::number(i), TBarColour::Green);
  }
  chart.AddBar(1, QStringLiteral("10240"), TBarColour::Purple);
}

TEST_F(ChartTest, TheOverflowLabelSurvivesThinningAtAnyWidth) {
  struct TCase {
    int width;
    int bars;
  };
  for (const TCase test : {TCase{300, 50}, TCase{300, 401}, TCase{500, 1000}, TCase{900, 10241}, TCase{900, 7}}) {
    SCOPED_TRACE(std::to_string(test.width) + " pixels, " + std::to_string(test.bars) + " bars");
    while (chart_.SeriesCount() > 0) {
      chart_.FreeSeries(chart_.Series(0));
    }
    AddCountingSeries(chart_, test.bars);
    plot_.resize(test.width, PlotSize.height());
    Draw();
    const std::map<double, QString> labels = TickLabels(plot_);
    ASSERT_TRUE(labels.contains(test.bars - 1));
    EXPECT_EQ(labels.at(test.bars - 1), "10240");
    for (const auto &[position, label] : labels) {
      EXPECT_EQ(label, chart_.Series(0).Label(static_cast<int>(position)));
    }
    EXPECT_GE(labels.size(), std::min<std::size_t>(3, test.bars));
    ExpectLabelsApart(plot_);
  }
}

TEST_F(ChartTest, TheWheelZoomsTheSizesDraggingPansThemAndADoubleClickFitsThemAgain) {
  constexpr int Bars = 400;
  AddCountingSeries(chart_, Bars);
  Draw();
  const QCPRange whole = plot_.xAxis->range();
  const QCPRange counts = plot_.yAxis->range();
  const auto labelStep = [&] {
    const std::map<double, QString> labels = TickLabels(plot_);
    return std::next(labels.begin())->first - labels.begin()->first;
  };
  const double wholeStep = labelStep();
  const QPoint middle = plot_.axisRect()->rect().center();

  // The wheel: a narrower range about the mouse, the counts as they were, more labels.
  QWheelEvent wheel(middle, plot_.mapToGlobal(middle), QPoint(), QPoint(0, 3 * QWheelEvent::DefaultDeltasPerStep),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&plot_, &wheel);
  plot_.replot();
  const QCPRange zoomed = plot_.xAxis->range();
  EXPECT_LT(zoomed.size(), whole.size() * 3 / 4);
  EXPECT_TRUE(zoomed.contains(plot_.xAxis->pixelToCoord(middle.x())));
  EXPECT_EQ(plot_.yAxis->range(), counts);
  EXPECT_LT(labelStep(), wholeStep);
  ExpectLabelsApart(plot_);

  // A drag to the right: the same span, further left by the pixels dragged.
  constexpr int Dragged = 100;
  const double perPixel = zoomed.size() / plot_.axisRect()->width();
  QTest::mousePress(&plot_, Qt::LeftButton, {}, middle);
  QTest::mouseMove(&plot_, middle + QPoint(Dragged, 0));
  QTest::mouseRelease(&plot_, Qt::LeftButton, {}, middle + QPoint(Dragged, 0));
  plot_.replot();
  const QCPRange panned = plot_.xAxis->range();
  EXPECT_NEAR(panned.size(), zoomed.size(), 1e-6);
  EXPECT_NEAR(panned.lower, zoomed.lower - Dragged * perPixel, 2 * perPixel);
  EXPECT_EQ(plot_.yAxis->range(), counts);

  // Dragged far beyond the first position: it stops there.
  QTest::mousePress(&plot_, Qt::LeftButton, {}, middle);
  QTest::mouseMove(&plot_, middle + QPoint(plot_.width(), 0));
  QTest::mouseMove(&plot_, middle + QPoint(plot_.width() * 4, 0));
  QTest::mouseRelease(&plot_, Qt::LeftButton, {}, middle + QPoint(plot_.width() * 4, 0));
  EXPECT_NEAR(plot_.xAxis->range().lower, whole.lower, 1e-9);
  EXPECT_NEAR(plot_.xAxis->range().size(), zoomed.size(), 1e-6);

  // A double-click: the whole range again, labels as at first.
  QTest::mouseDClick(&plot_, Qt::LeftButton, {}, middle);
  plot_.replot();
  EXPECT_EQ(plot_.xAxis->range(), whole);
  EXPECT_EQ(labelStep(), wholeStep);
  EXPECT_TRUE(TickLabels(plot_).contains(Bars - 1));

  // Zoomed out beyond the whole: the whole.
  QWheelEvent out(middle, plot_.mapToGlobal(middle), QPoint(), QPoint(0, -3 * QWheelEvent::DefaultDeltasPerStep),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&plot_, &out);
  EXPECT_EQ(plot_.xAxis->range(), whole);
}

TEST(ColourKey, ShowsTheFourColoursAndTheirMeaningsInOneRowThatFitsItsStrip) {
  const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
  TColourKey key;
  const QSize hint = key.sizeHint();
  EXPECT_LE(hint.width(), static_cast<int>(690 * scale));
  EXPECT_LE(hint.height(), static_cast<int>(20 * scale));
  key.resize(hint);
  key.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&key));
  const QImage image = key.grab().toImage().convertToFormat(QImage::Format_RGB32);

  // Swatch, then text, colour after colour, left to right.
  int right = -1;
  for (TBarColour colour : BarColours) {
    SCOPED_TRACE(KeyText(colour).toStdString());
    int left = -1;
    for (int x = 0; x < image.width() && left < 0; ++x) {
      for (int y = 0; y < image.height() && left < 0; ++y) {
        left = image.pixel(x, y) == ColourOf(colour).rgb() ? x : -1;
      }
    }
    EXPECT_GT(left, right);
    QLabel *text = nullptr;
    for (QLabel *label : key.findChildren<QLabel *>()) {
      text = label->text() == KeyText(colour) ? label : text;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->geometry().left(), left);
    EXPECT_LE(text->geometry().right(), hint.width());
    EXPECT_GE(text->width(), text->sizeHint().width());
    right = text->geometry().right();
  }
  EXPECT_EQ(KeyText(TBarColour::Lime), QString::fromUtf8("≤ average, ≥ block size"));
}

} // namespace
} // namespace nexora
