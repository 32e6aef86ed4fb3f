/*
 * Converts UTF-8 to Windows-1252 by decoding it to UTF-16 first and then mapping each unit to one
 * byte; it gives nothing if either step fails. The way back decodes the bytes to UTF-16 and
 * encodes that as UTF-8.
 */
#include "platform/os/utf8_text.h"

#include "platform/os/windows1252.h"
#include "support/utf_text.h"

namespace nexora {

std::optional<std::string> Utf8ToWindows1252(std::string_view text) {
  const std::optional<std::u16string> units = Utf8ToUtf16(text);
  if (!units) {
    return std::nullopt;
  }
  std::string bytes;
  for (const char16_t unit : *units) {
    const std::optional<char> byte = Windows1252Byte(unit);
    if (!byte) {
      return std::nullopt;
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

std::string Windows1252ToUtf8(std::string_view bytes) { return Utf16ToUtf8(Windows1252ToUtf16(bytes)); }

} // namespace nexora
