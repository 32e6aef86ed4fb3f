#pragma once

#include <QString>

class QWidget;

namespace nexora {

// What the window remembers between sessions in the user's settings (QSettings of the
// organisation "Nexora" and the application "Nexora Blob Histogram"): its geometry and the
// folder of the last table chosen. Reading settings that are missing or damaged changes
// nothing. The GUI thread only.

// Gives the window the geometry saved last; nothing when none was saved.
void RestoreWindowGeometry(QWidget &window);
void SaveWindowGeometry(const QWidget &window);

// The folder of the last table chosen; the current directory when none was saved.
QString LastFolder();
void RememberFolder(const QString &folder);

} // namespace nexora
