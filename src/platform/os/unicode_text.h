#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nexora {

// The one place where texts change their encoding: the tables' Windows-1252 bytes, UTF-8
// (file paths, programs, terminals, JSON) and UTF-16 (wide-string fields, collation). The
// work is ICU's: UTF-8 and UTF-16 through its UTF macros and u_strFromUTF8/u_strToUTF8, the
// code page through its "windows-1252" converter, whose 256 characters are read once into a
// table because collation and key comparison convert single bytes on every call.
//
// Pure functions; any thread may call them. None raises except std::bad_alloc (also for a
// text of 2^31 bytes or units or more, which ICU cannot take), and std::runtime_error
// should ICU lack the code page (a broken installation).

// --- UTF-8 and UTF-16

// The UTF-16 units of UTF-8 text; nothing when the text is not well-formed UTF-8 (overlong
// forms, surrogates, code points past U+10FFFF and cut sequences are not).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// --- Windows-1252 and Unicode

// Every byte becomes one UTF-16 unit. The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same value, so the conversion is
// lossless and Utf16ToWindows1252 restores the original bytes.
std::u16string Windows1252ToUtf16(std::string_view bytes);
// The Windows-1252 byte of one UTF-16 unit, or nothing when the code page has none.
std::optional<char> Windows1252Byte(char16_t unit);
// UTF-16 text as Windows-1252 bytes. A character the code page lacks (a surrogate pair
// counts as one character, an unpaired surrogate as one) becomes '?'.
std::string Utf16ToWindows1252(std::u16string_view text);

// The Windows-1252 bytes of UTF-8 text; nothing when the text is not well-formed UTF-8 or
// holds a character the code page lacks.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);
std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace nexora
