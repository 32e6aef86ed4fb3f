#pragma once

#include <QWidget>

namespace nexora {

// The key to the histogram's bar colours: for each of BarColours, in their order, a swatch
// of the colour and its short meaning (KeyText), all in one row that fits a strip about
// 690 by 20 pixels at 96 dpi.
//
// Owns its child labels; a child of its parent as any widget. The GUI thread only.
class TColourKey : public QWidget {
public:
  explicit TColourKey(QWidget *parent = nullptr);
};

} // namespace nexora
