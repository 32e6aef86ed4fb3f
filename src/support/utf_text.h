#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nexora {

// UTF-8 and UTF-16. Pure functions; any thread; none raises except std::bad_alloc.

// The UTF-16 units of UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace nexora
