#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

namespace nexora {

// A tooltip whose text depends on where the mouse rests on a widget: as the widget's event
// filter it answers each of its tooltip events with the text the function gives for that
// point (in the widget's coordinates), and hides the tooltip where the function gives none.
//
// Installs itself on the widget when made; the widget must outlive it. The GUI thread only.
class TTipFilter : public QObject {
public:
  using TTextAt = std::function<std::optional<QString>(QPoint)>;

  TTipFilter(QWidget &widget, TTextAt textAt);

  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget &widget_;
  TTextAt textAt_;
};

} // namespace nexora
