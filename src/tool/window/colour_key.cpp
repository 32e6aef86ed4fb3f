#include "tool/window/colour_key.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include "tool/window/bar_meaning.h"
#include "tool/window/histogram_series.h"

namespace nexora {

namespace {

// A swatch is a square as high as the text; swatch and text sit close, the entries apart.
constexpr int SwatchTextSpacing = 4;
constexpr int EntrySpacing = 14;

} // namespace

TColourKey::TColourKey(QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const int swatchPixels = fontMetrics().ascent();
  for (TBarColour colour : BarColours) {
    if (row->count() > 0) {
      row->addSpacing(EntrySpacing);
    }
    QPixmap pixmap(swatchPixels, swatchPixels);
    pixmap.fill(ColourOf(colour));
    auto *swatch = new QLabel(this);
    swatch->setPixmap(pixmap);
    row->addWidget(swatch);
    row->addSpacing(SwatchTextSpacing);
    row->addWidget(new QLabel(KeyText(colour), this));
  }
  row->addStretch();
}

} // namespace nexora
