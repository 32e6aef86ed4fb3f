/*
 * Converts bytes to and from standard base64. Encoding writes four characters for every three
 * bytes straight into the caller's string. Decoding first checks the length and the padding. It
 * then maps each character through a table built at compile time, so any character outside the
 * alphabet, including a misplaced '=', empties the result.
 */
#include "cli/text_codec.h"

#include <array>

namespace nexora::cli {

namespace {

constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t NotBase64 = 0xFF;

// Each byte's value in the alphabet, NotBase64 for the others.
constexpr std::array<std::uint8_t, 256> Base64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(NotBase64);
  for (std::size_t at = 0; at < Base64Alphabet.size(); ++at) {
    values[static_cast<std::uint8_t>(Base64Alphabet[at])] = static_cast<std::uint8_t>(at);
  }
  return values;
}();

} // namespace

void AppendBase64(std::span<const std::uint8_t> bytes, std::string &out) {
  const std::size_t at = out.size();
  // This makes room for every group, padding included: 2 bytes need (2+2)/3*4 = 4 characters, and
  // 5 bytes need 8.
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char *text = out.data() + at;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t chunk = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    *text++ = Base64Alphabet[chunk >> 18];
    *text++ = Base64Alphabet[(chunk >> 12) & 0x3F];
    *text++ = Base64Alphabet[(chunk >> 6) & 0x3F];
    *text++ = Base64Alphabet[chunk & 0x3F];
  }
  // The one or two bytes left sit at the top of the chunk with zeros below them: 0x4D 0x61 gives
  // 0x4D6100, which is indexes 19, 22 and 4, so "TWE=".
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(bytes[i]) << 16 | (left == 2 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0);
    *text++ = Base64Alphabet[chunk >> 18];
    *text++ = Base64Alphabet[(chunk >> 12) & 0x3F];
    *text++ = left == 2 ? Base64Alphabet[(chunk >> 6) & 0x3F] : '=';
    *text = '=';
  }
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  // '=' pads only the last group, in its last one or two places.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    // Empty text keeps padding at 0 and decodes to no bytes.
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
  std::uint8_t *out = bytes.data();
  const std::size_t groups = text.size() / 4;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::string_view four = text.substr(group * 4, 4);
    const std::size_t pads = group + 1 == groups ? padding : 0;
    std::uint32_t chunk = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded places add zero bits; any '=' before them looks up NotBase64 and fails the decode.
      const std::uint8_t value = k < 4 - pads ? Base64Values[static_cast<std::uint8_t>(four[k])] : 0;
      if (value == NotBase64) {
        return std::nullopt;
      }
      chunk = chunk << 6 | value;
    }
    *out++ = static_cast<std::uint8_t>(chunk >> 16);
    if (pads < 2) {
      *out++ = static_cast<std::uint8_t>(chunk >> 8);
    }
    if (pads < 1) {
      *out++ = static_cast<std::uint8_t>(chunk);
    }
  }
  return bytes;
}

} // namespace nexora::cli
