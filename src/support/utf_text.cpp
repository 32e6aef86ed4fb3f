/*
 * Converts between UTF-8 and UTF-16 by way of code points. Utf8ToUtf16 decodes the whole input
 * with DecodeUtf8 first, so an invalid sequence anywhere yields nothing rather than a partial
 * result. Utf16ToUtf8 never fails: it pairs surrogates where it can, substitutes U+FFFD otherwise,
 * and encodes each point with AppendUtf8.
 */
#include "support/utf_text.h"

namespace nexora {

namespace {

// Uses the shortest form for c. For example, U+00E9 is below 0x800, so it becomes 0xC0|0x03 = 0xC3
// followed by 0x80|0x29 = 0xA9.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code points of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes comes from the lead's high bits: 110xxxxx gives 1, 1110xxxx
    // gives 2 and 11110xxx gives 3. A stray continuation byte, or a lead of 0xF8 or above, gives
    // -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) {
      return std::nullopt;
    }
    // 0x3F >> extra keeps the lead's payload bits: 5 bits for a two-byte lead, 4 for a three-byte
    // lead and 3 for a four-byte lead.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + static_cast<std::size_t>(k) >= text.size()) {
        return std::nullopt;
      }
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        return std::nullopt;
      }
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, points above U+10FFFF and surrogate values. For example, 0xC0 0x80
    // decodes to 0, which is below the 0x80 that a two-byte form needs.
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return std::nullopt;
    }
    points.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return points;
}

} // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  const std::optional<std::u32string> points = DecodeUtf8(text);
  if (!points) {
    return std::nullopt;
  }
  std::u16string units;
  for (const char32_t c : *points) {
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      // Splits a supplementary point into a pair. For U+1F600, subtracting 0x10000 gives 0xF600,
      // which yields 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

} // namespace nexora
