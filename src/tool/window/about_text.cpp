/*
 * Fills one rich-text template with the tool's and engine's versions and the versions of the
 * libraries the program is built on, each put in place through QString::arg.
 */
#include "tool/window/about_text.h"

#include <qcustomplot.h>

#include "components/nexora_engine.h"
#include "crypto/zlib_codec.h"
#include "platform/os/os_locales.h"
#include "tool/tool_options.h"

namespace nexora {

QString AboutText() {
  // ToolVersionText ends in a newline, which trimmed() drops; escaping keeps any < or & in it from
  // being read as markup.
  const QString version = QString::fromStdString(ToolVersionText()).trimmed().toHtmlEscaped();
  const QString engine =
      QString::fromUtf8(ComponentEngineVersion.data(), static_cast<qsizetype>(ComponentEngineVersion.size()));
  // %3 is the Qt the program was compiled against, %4 the Qt loaded at run time; the two can
  // differ.
  return QStringLiteral("<p><b>%1</b><br>Nexora engine %2</p>"
                        "<p>Built on:</p><ul>"
                        "<li>Qt %3 (run with %4), GNU LGPL version 3</li>"
                        "<li>QCustomPlot %5, GNU GPL version 3</li>"
                        "<li>zlib %6, zlib licence</li>"
                        "<li>ICU %7, Unicode licence</li></ul>")
      .arg(version, engine.toHtmlEscaped(), QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()),
           QStringLiteral(QCUSTOMPLOT_VERSION_STR), QString::fromLatin1(ZlibVersion()),
           QString::fromStdString(IcuVersion()));
}

} // namespace nexora
