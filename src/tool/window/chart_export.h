#pragma once

#include <QString>

class QCustomPlot;

namespace nexora {

// Saves the chart at its size on screen: as SVG when the path ends in ".svg" (any case),
// else as PNG. Returns false when the file cannot be written. The GUI thread only.
bool SaveChartImage(QCustomPlot &chart, const QString &path);

// Puts the chart's image, at its size on screen, on the clipboard. The GUI thread only.
void CopyChartImage(QCustomPlot &chart);

} // namespace nexora
