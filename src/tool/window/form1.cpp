#include "tool/window/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>

#include <qcustomplot.h>

#include "tool/window/about_text.h"
#include "tool/window/chart_export.h"
#include "tool/window/display_text.h"
#include "tool/window/window_memory.h"

namespace nexora {

namespace {

constexpr double DesignDpi = 96.0;
// Font height in pixels at 96 dpi.
constexpr int FontPixels = 11;

// Where a control sits at 96 dpi in the client area of the window as designed.
struct TPlace {
  int left, top, width, height;
};
// The histogram's controls keep the places of the 903 by 480 design; the storage pane
// below them makes the window taller.
constexpr TPlace WindowPlace{356, 105, 903, 664};
constexpr TPlace Label1Place{24, 16, 30, 13};
constexpr TPlace Label2Place{32, 296, 42, 13};
constexpr TPlace Button1Place{432, 320, 113, 25};
constexpr TPlace Memo1Place{8, 32, 113, 249};
constexpr TPlace Chart1Place{128, 32, 696, 250};
constexpr TPlace CheckListBox1Place{8, 320, 393, 97};
// Right of the button, under the chart: out of the way of the other controls.
constexpr TPlace ProgressBar1Place{560, 320, 264, 25};
// The key to the bar colours, in the free strip between the chart and the button row.
constexpr TPlace ColourKey1Place{128, 288, 696, 20};
// Under the progress bar's right end.
constexpr TPlace CancelButton1Place{749, 352, 75, 25};
// Below the check list, over the window's width.
constexpr TPlace StoragePane1Place{8, 428, 887, 228};

// How a control follows the window's edges as it is resized.
enum class TAnchor { TopLeft, Bottom, Grows, GrowsDown, BottomWide, BottomRight };

} // namespace

TForm1::TForm1(TWindowSettings settings)
    : ClientArea1(new QWidget(this)), Label1(new QLabel(QStringLiteral("Status"), ClientArea1)),
      Label2(new QLabel(QStringLiteral("Chart set"), ClientArea1)),
      Button1(new QPushButton(QStringLiteral("Select DataSet"), ClientArea1)), Memo1(new QPlainTextEdit(ClientArea1)),
      Chart1(new QCustomPlot(ClientArea1)), CheckListBox1(new QListWidget(ClientArea1)),
      ProgressBar1(new QProgressBar(ClientArea1)), ColourKey1(new TColourKey(ClientArea1)),
      CancelButton1(new QPushButton(QStringLiteral("Cancel"), ClientArea1)), StoragePane1(nullptr),
      OpenDialog1(new QFileDialog(this)),
      scale_(QGuiApplication::primaryScreen() == nullptr
                 ? 1.0
                 : QGuiApplication::primaryScreen()->logicalDotsPerInch() / DesignDpi),
      settings_(settings), chart_(*Chart1), chartReport_(chart_),
      // The log is narrow and wraps its lines: the line under the mouse shows whole.
      logTips_(*Memo1->viewport(),
               [this](QPoint at) -> std::optional<QString> {
                 const QString line = Memo1->cursorForPosition(at).block().text();
                 return line.trimmed().isEmpty() ? std::nullopt : std::optional(line);
               }),
      passwordPrompt_(*this) {
  setWindowTitle(QString::fromLatin1(WindowCaption));
  QFont font = this->font();
  font.setPixelSize(Scaled(FontPixels));
  setFont(font);
  Chart1->setFont(font);
  StoragePane1 = new TStoragePane(ClientArea1);
  setCentralWidget(ClientArea1);
  ClientArea1->setMinimumSize(Scaled(WindowPlace.width), Scaled(WindowPlace.height));
  ClientArea1->installEventFilter(this);
  BuildMenus();
  move(WindowPlace.left, WindowPlace.top);
  resize(Scaled(WindowPlace.width), Scaled(WindowPlace.height) + menuBar()->sizeHint().height());
  if (settings_ == TWindowSettings::Remember) {
    RestoreWindowGeometry(*this);
  }

  NEXORATable1.SetName("NEXORATable1");
  NEXORATable1.SetAutoDisplayLabels(false);
  NEXORATable1.SetCopyOnAppend(false);

  Memo1->setReadOnly(true);
  Memo1->setTabChangesFocus(true);
  Memo1->setPlainText(QStringLiteral("Memo1"));
  Chart1->setFocusPolicy(Qt::StrongFocus);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  ShowIdle(QStringLiteral("Ready"));
  setTabOrder(Button1, Memo1);
  setTabOrder(Memo1, Chart1);
  setTabOrder(Chart1, CheckListBox1);
  CancelButton1->setEnabled(false);
  CancelButton1->setFocusPolicy(Qt::NoFocus);
  connect(CancelButton1, &QPushButton::clicked, this, [this] { CancelRun(); });
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { CancelRun(); });

  AskForFile = [this] { return AskOpenDialog(); };
  AskForChartFile = [this] { return AskSaveDialog(); };
  ShowError = [this](const std::string &message) { QMessageBox::critical(this, windowTitle(), DisplayText(message)); };
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(CheckListBox1, &QListWidget::itemClicked, this, [this] { CheckListBox1Click(); });
  // A check box changed by a click on it or from the keyboard selects its item and counts
  // as a click on it, so that the box changed always shows or hides its own series.
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (SeriesOfItem(CheckListBox1->row(item)) == nullptr) {
      return;
    }
    CheckListBox1->setCurrentItem(item);
    CheckListBox1Click();
  });

  PlaceControls();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

int TForm1::Scaled(int pixels) const { return static_cast<int>(pixels * scale_ + 0.5); }

void TForm1::BuildMenus() {
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  OpenAction1 = file->addAction(QStringLiteral("&Open..."), this, [this] { Button1Click(); });
  OpenAction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveChartAction1 = file->addAction(QStringLiteral("&Save chart as PNG or SVG..."), this, [this] { SaveChart(); });
  SaveChartAction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  CopyChartAction1 = file->addAction(QStringLiteral("&Copy chart"), this, [this] { CopyChart(); });
  CopyChartAction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  file->addSeparator();
  QuitAction1 = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
  QuitAction1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
  AboutAction1 = help->addAction(QStringLiteral("&About"), this, [this] { ShowAbout(); });
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ClientArea1 && event->type() == QEvent::Resize) {
    PlaceControls();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event) {
  if (running_) {
    // The run stops at its next progress report; RunFile closes the window then.
    closeAfterRun_ = true;
    CancelRun();
    event->ignore();
    return;
  }
  if (settings_ == TWindowSettings::Remember) {
    SaveWindowGeometry(*this);
  }
  event->accept();
}

void TForm1::PlaceControls() {
  // How much larger than designed the client area is; never smaller than designed.
  const int wider = std::max(0, ClientArea1->width() - Scaled(WindowPlace.width));
  const int taller = std::max(0, ClientArea1->height() - Scaled(WindowPlace.height));
  const auto place = [&](QWidget *control, const TPlace &at, TAnchor anchor) {
    QRect rect(Scaled(at.left), Scaled(at.top), Scaled(at.width), Scaled(at.height));
    switch (anchor) {
    case TAnchor::TopLeft:
      break;
    case TAnchor::Bottom:
      rect.translate(0, taller);
      break;
    case TAnchor::Grows:
      rect.setSize(rect.size() + QSize(wider, taller));
      break;
    case TAnchor::GrowsDown:
      rect.setHeight(rect.height() + taller);
      break;
    case TAnchor::BottomWide:
      rect.translate(0, taller);
      rect.setWidth(rect.width() + wider);
      break;
    case TAnchor::BottomRight:
      rect.translate(wider, taller);
      break;
    }
    control->setGeometry(rect);
  };
  place(Label1, Label1Place, TAnchor::TopLeft);
  place(Memo1, Memo1Place, TAnchor::GrowsDown);
  place(Chart1, Chart1Place, TAnchor::Grows);
  place(Label2, Label2Place, TAnchor::Bottom);
  place(CheckListBox1, CheckListBox1Place, TAnchor::Bottom);
  place(Button1, Button1Place, TAnchor::Bottom);
  place(ProgressBar1, ProgressBar1Place, TAnchor::BottomWide);
  place(ColourKey1, ColourKey1Place, TAnchor::BottomWide);
  place(CancelButton1, CancelButton1Place, TAnchor::BottomRight);
  place(StoragePane1, StoragePane1Place, TAnchor::BottomWide);
  // A caption wider than its designed place (another font than the designed one) is not cut.
  for (QLabel *label : {Label1, Label2}) {
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  }
}

std::optional<std::string> TForm1::AskOpenDialog() {
  OpenDialog1->setNameFilter(QStringLiteral(" Database  (*.dat)"));
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  if (settings_ == TWindowSettings::Remember) {
    OpenDialog1->setDirectory(LastFolder());
  }
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = OpenDialog1->selectedFiles().constFirst();
  if (settings_ == TWindowSettings::Remember) {
    RememberFolder(QFileInfo(chosen).absolutePath());
  }
  return chosen.toStdString();
}

std::optional<std::string> TForm1::AskSaveDialog() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save chart"), QString(),
                                                    QStringLiteral("PNG image (*.png);;SVG image (*.svg)"));
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path.toStdString();
}

void TForm1::SaveChart() {
  const std::optional<std::string> path = AskForChartFile();
  if (!path) {
    return;
  }
  if (!SaveChartImage(*Chart1, QString::fromStdString(*path))) {
    ShowError("Cannot write the chart to " + *path);
  }
}

void TForm1::CopyChart() { CopyChartImage(*Chart1); }

void TForm1::ShowAbout() {
  QMessageBox::about(this, QStringLiteral("About ") + QString::fromLatin1(WindowCaption), AboutText());
}

} // namespace nexora
