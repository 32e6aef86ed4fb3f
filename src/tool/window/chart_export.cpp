/*
 * Writes a QCustomPlot chart to a file as SVG or PNG, or to the clipboard as a pixmap, always at
 * the chart's current size on screen.
 */
#include "tool/window/chart_export.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSvgGenerator>

#include <qcustomplot.h>

namespace nexora {

namespace {

bool SaveSvg(QCustomPlot &chart, const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  QSvgGenerator svg;
  svg.setOutputDevice(&file);
  svg.setSize(chart.size());
  // A view box equal to the size maps the chart's pixels one to one onto the SVG's coordinates.
  svg.setViewBox(QRect(QPoint(0, 0), chart.size()));
  svg.setTitle(chart.windowTitle());
  QCPPainter painter;
  if (!painter.begin(&svg)) {
    return false;
  }
  chart.toPainter(&painter, chart.width(), chart.height());
  painter.end();
  file.close();
  // Closing flushes the file, so an error from either writing or flushing shows here and fails the
  // save.
  return file.error() == QFileDevice::NoError;
}

} // namespace

bool SaveChartImage(QCustomPlot &chart, const QString &path) {
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    return SaveSvg(chart, path);
  }
  return chart.savePng(path, chart.width(), chart.height());
}

void CopyChartImage(QCustomPlot &chart) {
  QApplication::clipboard()->setPixmap(chart.toPixmap(chart.width(), chart.height()));
}

} // namespace nexora
