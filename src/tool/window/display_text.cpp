/*
 * Decodes the whole text as UTF-8 in one stateless pass; any invalid or cut-off sequence sets
 * hasError, and the original bytes are then converted from Windows-1252 instead.
 */
#include "tool/window/display_text.h"

#include <QStringDecoder>

#include "platform/os/unicode_text.h"

namespace nexora {

QString DisplayText(const std::string &text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) {
    return decoded;
  }
  return QString::fromStdString(Windows1252ToUtf8(text));
}

} // namespace nexora
