/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 through ICU. UTF-8 and UTF-16 go through
 * ICU's string functions in two passes, one to measure and one to fill. The code page goes through
 * a table built once from ICU's converter: CharOfByte, indexed by byte, for decoding, and
 * ByteOfChar, sorted by character, for a binary search when encoding. Every length handed to ICU
 * passes IcuLength first.
 */
#include "platform/os/unicode_text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace nexora {
namespace {

constexpr const char *CodePageName = "windows-1252";
constexpr UChar32 ReplacementCharacter = 0xFFFD;
constexpr char MissingCharacterByte = '?';
constexpr std::size_t ByteCount = 256;

struct TConverterClose {
  void operator()(UConverter *converter) const { ucnv_close(converter); }
};

// The code page as ICU's converter maps it: the character of each byte, and the bytes by
// their character for the way back.
struct TCodePage {
  std::array<char16_t, ByteCount> CharOfByte{};
  std::array<std::pair<char16_t, char>, ByteCount> ByteOfChar{};
};

TCodePage ReadCodePage() {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, TConverterClose> converter(ucnv_open(CodePageName, &status));
  if (U_SUCCESS(status)) {
    // With the stop callback, a byte the converter cannot map makes the conversion fail instead of
    // being replaced, so the count check below catches it.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  std::array<char, ByteCount> bytes{};
  // The input is every byte value once and in order, so CharOfByte[b] ends up holding the
  // character of byte b; for example, CharOfByte[0x41] is u'A'.
  for (std::size_t byte = 0; byte < ByteCount; ++byte) {
    bytes[byte] = static_cast<char>(byte);
  }
  TCodePage page;
  const std::int32_t converted =
      U_SUCCESS(status) ? ucnv_toUChars(converter.get(), page.CharOfByte.data(), ByteCount, bytes.data(), ByteCount,
                                        &status)
                        : 0;
  // One byte is one character in this code page; anything else is a broken ICU.
  if (U_FAILURE(status) || converted != static_cast<std::int32_t>(ByteCount)) {
    throw std::runtime_error(std::string("ICU cannot convert the code page ") + CodePageName + ": " +
                             u_errorName(status));
  }
  for (std::size_t byte = 0; byte < ByteCount; ++byte) {
    page.ByteOfChar[byte] = {page.CharOfByte[byte], bytes[byte]};
  }
  // Sorting the (character, byte) pairs by character lets ByteOfCodePoint find a byte by binary
  // search.
  std::sort(page.ByteOfChar.begin(), page.ByteOfChar.end());
  return page;
}

const TCodePage &CodePage() {
  // Built on first use; a function-local static is initialised once even when threads race, and a
  // throw leaves it to be tried again on the next call.
  static const TCodePage page = ReadCodePage();
  return page;
}

// The byte of a code point, or nothing when the code page has none.
std::optional<char> ByteOfCodePoint(UChar32 c) {
  // Negative values, which mark ill-formed input from U8_NEXT, and code points beyond the BMP have
  // no entry, since the table holds only 16-bit units.
  if (c < 0 || c > 0xFFFF) {
    return std::nullopt;
  }
  const auto &byChar = CodePage().ByteOfChar;
  const auto unit = static_cast<char16_t>(c);
  const auto found = std::lower_bound(byChar.begin(), byChar.end(), unit,
                                      [](const auto &entry, char16_t wanted) { return entry.first < wanted; });
  return found != byChar.end() && found->first == unit ? std::optional<char>(found->second) : std::nullopt;
}

std::int32_t IcuLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) {
    throw std::bad_alloc();
  }
  return static_cast<std::int32_t>(size);
}

} // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  const std::int32_t size = IcuLength(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), size, &status);
  // The measuring pass has no buffer, so success shows up as U_BUFFER_OVERFLOW_ERROR with length
  // set; any other failure means the UTF-8 is ill-formed.
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
    return std::nullopt;
  }
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  // The buffer holds exactly length units and has no room for a terminator; ICU reports that as a
  // warning, not a failure, so the check below passes.
  u_strFromUTF8(units.data(), length, nullptr, text.data(), size, &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  const std::int32_t size = IcuLength(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), size, ReplacementCharacter, nullptr, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, text.data(), size, ReplacementCharacter, nullptr, &status);
  if (U_FAILURE(status)) {
    throw std::bad_alloc(); // with a substitute for every bad unit, only memory can fail
  }
  return out;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  const auto &charOfByte = CodePage().CharOfByte;
  std::u16string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    // The cast to unsigned char keeps bytes 0x80 and above at indices 128 to 255 where char is
    // signed.
    text.push_back(charOfByte[static_cast<unsigned char>(byte)]);
  }
  return text;
}

std::optional<char> Windows1252Byte(char16_t unit) { return ByteOfCodePoint(unit); }

std::string Utf16ToWindows1252(std::u16string_view text) {
  const std::int32_t size = IcuLength(text.size());
  std::string bytes;
  bytes.reserve(text.size());
  for (std::int32_t at = 0; at < size;) {
    UChar32 c = 0;
    // A surrogate pair decodes to one code point above 0xFFFF, which ByteOfCodePoint rejects, so
    // the pair yields a single '?'.
    U16_NEXT(text.data(), at, size, c); // a pair is one code point, a lone surrogate one too
    bytes.push_back(ByteOfCodePoint(c).value_or(MissingCharacterByte));
  }
  return bytes;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view text) {
  const std::int32_t size = IcuLength(text.size());
  std::string bytes;
  bytes.reserve(text.size());
  for (std::int32_t at = 0; at < size;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, size, c);
    const std::optional<char> byte = ByteOfCodePoint(c); // c < 0: not well-formed
    if (!byte) {
      return std::nullopt;
    }
    bytes.push_back(*byte);
  }
  return bytes;
}

std::string Windows1252ToUtf8(std::string_view bytes) { return Utf16ToUtf8(Windows1252ToUtf16(bytes)); }

} // namespace nexora
