/*
 * Reads and writes two per-user settings, the window geometry and the last folder; each call opens
 * a fresh QSettings under the same organisation and application names.
 */
#include "tool/window/window_memory.h"

#include <QDir>
#include <QSettings>
#include <QWidget>

namespace nexora {

namespace {

const QString Organisation = QStringLiteral("Nexora");
const QString Application = QStringLiteral("Nexora Blob Histogram");
const QString GeometryKey = QStringLiteral("window/geometry");
const QString FolderKey = QStringLiteral("files/lastFolder");

QSettings UserSettings() { return QSettings(Organisation, Application); }

} // namespace

void RestoreWindowGeometry(QWidget &window) {
  const QByteArray geometry = UserSettings().value(GeometryKey).toByteArray();
  // An empty value, as from a missing key, leaves the window's geometry as it is.
  if (!geometry.isEmpty()) {
    window.restoreGeometry(geometry);
  }
}

void SaveWindowGeometry(const QWidget &window) { UserSettings().setValue(GeometryKey, window.saveGeometry()); }

// Falls back to the process's current directory, taken at each call.
QString LastFolder() { return UserSettings().value(FolderKey, QDir::currentPath()).toString(); }

void RememberFolder(const QString &folder) { UserSettings().setValue(FolderKey, folder); }

} // namespace nexora
