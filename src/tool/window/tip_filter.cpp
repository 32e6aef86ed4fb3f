/*
 * Shows a position-dependent tooltip on one widget by filtering its ToolTip events and asking the
 * given function for the text under the cursor.
 */
#include "tool/window/tip_filter.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace nexora {

TTipFilter::TTipFilter(QWidget &widget, TTextAt textAt) : widget_(widget), textAt_(std::move(textAt)) {
  widget_.installEventFilter(this);
}

bool TTipFilter::eventFilter(QObject *watched, QEvent *event) {
  if (watched != &widget_ || event->type() != QEvent::ToolTip) {
    return false;
  }
  const auto *help = static_cast<QHelpEvent *>(event);
  // With no text, the tooltip is hidden; returning true still keeps the widget from handling the
  // event itself.
  if (const std::optional<QString> text = textAt_(help->pos())) {
    QToolTip::showText(help->globalPos(), *text, &widget_);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

} // namespace nexora
