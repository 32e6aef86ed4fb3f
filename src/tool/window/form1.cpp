#include "tool/window/form1.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <qcustomplot.h>

#include "tool/window/display_text.h"

namespace nexora {

namespace {

const char *const Caption = "Nexora Blob Histogram";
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
// Under the progress bar's right end.
constexpr TPlace CancelButton1Place{749, 352, 75, 25};
// Below the check list, over the window's width.
constexpr TPlace StoragePane1Place{8, 428, 887, 228};

// How a control follows the window's edges as it is resized.
enum class TAnchor { TopLeft, Bottom, Grows, GrowsDown, BottomWide, BottomRight };

} // namespace

TForm1::TForm1()
    : Label1(new QLabel(QStringLiteral("Status"), this)), Label2(new QLabel(QStringLiteral("Chart set"), this)),
      Button1(new QPushButton(QStringLiteral("Select DataSet"), this)), Memo1(new QPlainTextEdit(this)),
      Chart1(new QCustomPlot(this)), CheckListBox1(new QListWidget(this)), ProgressBar1(new QProgressBar(this)),
      CancelButton1(new QPushButton(QStringLiteral("Cancel"), this)), StoragePane1(nullptr),
      OpenDialog1(new QFileDialog(this)),
      scale_(QGuiApplication::primaryScreen() == nullptr
                 ? 1.0
                 : QGuiApplication::primaryScreen()->logicalDotsPerInch() / DesignDpi),
      chart_(*Chart1), passwordPrompt_(*this) {
  setWindowTitle(QString::fromLatin1(Caption));
  QFont font = this->font();
  font.setPixelSize(Scaled(FontPixels));
  setFont(font);
  Chart1->setFont(font);
  StoragePane1 = new TStoragePane(this);
  move(WindowPlace.left, WindowPlace.top);
  resize(Scaled(WindowPlace.width), Scaled(WindowPlace.height));

  NEXORATable1.SetName("NEXORATable1");
  NEXORATable1.SetAutoDisplayLabels(false);
  NEXORATable1.SetCopyOnAppend(false);

  Memo1->setReadOnly(true);
  Memo1->setTabChangesFocus(true);
  Memo1->setPlainText(QStringLiteral("Memo1"));
  Chart1->setFocusPolicy(Qt::StrongFocus);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->setFormat(QStringLiteral("%v of %m"));
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  setTabOrder(Button1, Memo1);
  setTabOrder(Memo1, Chart1);
  setTabOrder(Chart1, CheckListBox1);
  CancelButton1->setEnabled(false);
  CancelButton1->setFocusPolicy(Qt::NoFocus);
  connect(CancelButton1, &QPushButton::clicked, this, [this] { CancelRun(); });
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { CancelRun(); });

  AskForFile = [this] { return AskOpenDialog(); };
  ShowError = [this](const std::string &message) {
    QMessageBox::critical(this, windowTitle(), DisplayText(message));
  };
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(CheckListBox1, &QListWidget::itemClicked, this, [this] { CheckListBox1Click(); });
  // A check box changed from the keyboard counts as a click too.
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { CheckListBox1Click(); });

  PlaceControls();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

int TForm1::Scaled(int pixels) const { return static_cast<int>(pixels * scale_ + 0.5); }

void TForm1::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TForm1::PlaceControls() {
  // How much larger than designed the client area is; never smaller than designed.
  const int wider = std::max(0, width() - Scaled(WindowPlace.width));
  const int taller = std::max(0, height() - Scaled(WindowPlace.height));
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
  if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return OpenDialog1->selectedFiles().constFirst().toStdString();
}

} // namespace nexora
