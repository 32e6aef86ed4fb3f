/*
 * Appends JSON scalars to a caller's string. AppendJsonString scans the UTF-8 once and copies runs
 * of plain bytes with a single append each. Multibyte sequences are checked with
 * Utf8SequenceLength and kept as they are, and quotes, backslashes and control bytes are escaped,
 * using ShortEscape's two-character form where one exists. Doubles are printed by the library's
 * dump so their text matches it.
 */
#include "cli/json_writer.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "cli/text_codec.h"

namespace nexora::cli {

namespace {

// The two-character escape of a byte, or 0 when it has none.
char ShortEscape(char c) {
  switch (c) {
  case '"':
    return '"';
  case '\\':
    return '\\';
  case '\b':
    return 'b';
  case '\f':
    return 'f';
  case '\n':
    return 'n';
  case '\r':
    return 'r';
  case '\t':
    return 't';
  default:
    return 0;
  }
}

} // namespace

void AppendJsonString(std::string_view utf8, std::string &out) {
  constexpr std::string_view Hex = "0123456789abcdef";
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t plain = 0; // start of the bytes not yet copied
  // For example, with a\nb, "a" is copied when the newline is met, \n is written and plain moves
  // to b, and the final append copies "b".
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<std::uint8_t>(utf8[at]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(utf8.substr(at));
      if (length == 0) {
        // The library's own serializer raises its error, naming the offending byte.
        const std::string whole = nlohmann::json(std::string(utf8)).dump();
        out.resize(start);
        out += whole;
        return;
      }
      at += length;
      continue;
    }
    out.append(utf8.substr(plain, at - plain));
    out.push_back('\\');
    if (const char escape = ShortEscape(utf8[at])) {
      out.push_back(escape);
    } else {
      out.append("u00");
      out.push_back(Hex[byte >> 4]);
      out.push_back(Hex[byte & 0x0F]);
    }
    // Moving plain past the escaped byte keeps it from being copied again by the next run.
    plain = ++at;
  }
  out.append(utf8.substr(plain));
  out.push_back('"');
}

void AppendJsonInteger(std::int64_t value, std::string &out) {
  char text[24];
  // 24 chars hold the longest int64 text, -9223372036854775808 (20 chars).
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

void AppendJsonDouble(double value, std::string &out) { out += nlohmann::json(value).dump(); }

void AppendJsonBool(bool value, std::string &out) { out += value ? "true" : "false"; }

void AppendJsonNull(std::string &out) { out += "null"; }

void AppendJsonBytes(std::span<const std::uint8_t> bytes, std::string &out) {
  out += R"({"base64":")";
  AppendBase64(bytes, out);
  out += R"("})";
}

} // namespace nexora::cli
