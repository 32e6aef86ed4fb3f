#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/utf_text.h"

namespace nexora {

// UTF-8 text, as programs and terminals use it, and the tables' Windows-1252 bytes (UTF-8
// and UTF-16 are in support/utf_text.h). Pure functions; any thread; none raises except
// std::bad_alloc.

// The Windows-1252 bytes of UTF-8 text; nothing when the text is not valid UTF-8 or holds a
// character the code page lacks.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);
std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace nexora
