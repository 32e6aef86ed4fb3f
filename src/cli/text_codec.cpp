#include "cli/text_codec.h"

#include <array>
#include <cstdint>

namespace nexora::cli {

namespace {

constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string Base64Encode(const std::vector<std::uint8_t> &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out.push_back(Base64Alphabet[(chunk >> 18) & 0x3F]);
    out.push_back(Base64Alphabet[(chunk >> 12) & 0x3F]);
    out.push_back(i + 1 < bytes.size() ? Base64Alphabet[(chunk >> 6) & 0x3F] : '=');
    out.push_back(i + 2 < bytes.size() ? Base64Alphabet[chunk & 0x3F] : '=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t chunk = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::uint32_t value = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else {
        const std::size_t at = Base64Alphabet.find(c);
        if (at == std::string_view::npos || padding > 0) {
          return std::nullopt;
        }
        value = static_cast<std::uint32_t>(at);
      }
      chunk = chunk << 6 | value;
    }
    bytes.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (padding < 2) {
      bytes.push_back(static_cast<std::uint8_t>(chunk >> 8));
    }
    if (padding < 1) {
      bytes.push_back(static_cast<std::uint8_t>(chunk));
    }
  }
  return bytes;
}

} // namespace nexora::cli
