#include "cli/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/text_codec.h"

namespace nexora::cli {

namespace {

// Deeper nesting is left to TJson::parse, so that the pass stays within a small stack.
constexpr int MaxDepth = 64;
// Integers of more digits may not fit 64 bits; TJson::parse decides what they become.
constexpr std::size_t MaxIntegerDigits = 18;
// Longer decimals are left to TJson::parse, so that one reads them from a small buffer.
constexpr std::size_t MaxDecimalLength = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void AppendUtf8(std::uint32_t codePoint, std::string &out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// One pass over the text; every member returns false where the text is not plain JSON.
class TPlainReader {
public:
  TPlainReader(std::string_view text, TRepeatedNames repeated) : text_(text), repeated_(repeated) {}

  bool Document(TJson &value) {
    SkipSpace();
    if (!Value(value, 0)) {
      return false;
    }
    SkipSpace();
    return at_ == text_.size();
  }

private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) {
      ++at_;
    }
  }
  // Steps over c when it comes next.
  bool Take(char c) {
    if (AtEnd() || Peek() != c) {
      return false;
    }
    ++at_;
    return true;
  }

  bool Value(TJson &value, int depth) {
    if (AtEnd() || depth > MaxDepth) {
      return false;
    }
    switch (Peek()) {
    case '{':
      return Object(value, depth);
    case '[':
      return Array(value, depth);
    case '"': {
      std::string text;
      if (!String(text)) {
        return false;
      }
      value = std::move(text);
      return true;
    }
    case 't':
      value = true;
      return Word("true");
    case 'f':
      value = false;
      return Word("false");
    case 'n':
      value = nullptr;
      return Word("null");
    default:
      return Number(value);
    }
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // Members in order; a name met again keeps its first place and takes the last value,
  // as TJson::parse has it, or is refused.
  bool Object(TJson &value, int depth) {
    ++at_;
    value = TJson::object();
    SkipSpace();
    if (Take('}')) {
      return true;
    }
    for (;;) {
      std::string name;
      TJson member;
      if (AtEnd() || Peek() != '"' || !String(name)) {
        return false;
      }
      SkipSpace();
      if (!Take(':')) {
        return false;
      }
      SkipSpace();
      if (!Value(member, depth + 1)) {
        return false;
      }
      // Not added: the name and the member are left as they were.
      const auto [at, added] = value.get_ref<TJson::object_t &>().emplace(std::move(name), std::move(member));
      if (!added) {
        if (repeated_ == TRepeatedNames::Refused) {
          throw ERepeatedName(name, depth);
        }
        at->second = std::move(member);
      }
      SkipSpace();
      if (Take('}')) {
        return true;
      }
      if (!Take(',')) {
        return false;
      }
      SkipSpace();
    }
  }

  bool Array(TJson &value, int depth) {
    ++at_;
    value = TJson::array();
    SkipSpace();
    if (Take(']')) {
      return true;
    }
    for (;;) {
      TJson element;
      if (!Value(element, depth + 1)) {
        return false;
      }
      value.push_back(std::move(element));
      SkipSpace();
      if (Take(']')) {
        return true;
      }
      if (!Take(',')) {
        return false;
      }
      SkipSpace();
    }
  }

  // Four hex digits after "\u".
  bool CodeUnit(std::uint32_t &unit) {
    if (text_.size() - at_ < 4) {
      return false;
    }
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexValue(text_[at_++]);
      if (digit < 0) {
        return false;
      }
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // The escape after a backslash.
  bool Escape(std::string &out) {
    if (AtEnd()) {
      return false;
    }
    const char c = text_[at_++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
      out.push_back(c);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return false;
    }
    std::uint32_t unit = 0;
    if (!CodeUnit(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate is one half of a pair: "\u" and a low one must follow.
      std::uint32_t low = 0;
      if (!Take('\\') || !Take('u') || !CodeUnit(low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(unit, out);
    return true;
  }

  // A string from its opening quote; control characters must be escaped and other bytes
  // form well-formed UTF-8.
  bool String(std::string &out) {
    ++at_;
    for (;;) {
      const std::size_t plain = at_;
      while (!AtEnd()) {
        const auto byte = static_cast<std::uint8_t>(Peek());
        if (byte < 0x20 || byte == '"' || byte == '\\') {
          break;
        }
        if (byte < 0x80) {
          ++at_;
          continue;
        }
        const std::size_t length = Utf8SequenceLength(text_.substr(at_));
        if (length == 0) {
          return false;
        }
        at_ += length;
      }
      out.append(text_.substr(plain, at_ - plain));
      if (AtEnd() || static_cast<std::uint8_t>(Peek()) < 0x20) {
        return false;
      }
      if (text_[at_++] == '"') {
        return true;
      }
      if (!Escape(out)) {
        return false;
      }
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?: integers without a sign unsigned, with
  // one signed, decimals as double, as TJson::parse types them.
  bool Number(TJson &value) {
    const std::size_t start = at_;
    const bool negative = Take('-');
    const std::size_t digits = at_;
    if (Take('0')) {
    } else if (!AtEnd() && IsDigit(Peek())) {
      while (!AtEnd() && IsDigit(Peek())) {
        ++at_;
      }
    } else {
      return false;
    }
    const std::size_t integerDigits = at_ - digits;
    bool decimal = false;
    if (Take('.')) {
      decimal = true;
      if (!Digits()) {
        return false;
      }
    }
    if (Take('e') || Take('E')) {
      decimal = true;
      if (!Take('+')) {
        Take('-');
      }
      if (!Digits()) {
        return false;
      }
    }
    if (!decimal) {
      if (integerDigits > MaxIntegerDigits) {
        return false;
      }
      std::uint64_t magnitude = 0;
      for (std::size_t k = digits; k < at_; ++k) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[k] - '0');
      }
      if (negative) {
        value = -static_cast<std::int64_t>(magnitude);
      } else {
        value = magnitude;
      }
      return true;
    }
    const std::size_t length = at_ - start;
    if (length > MaxDecimalLength) {
      return false;
    }
    char copy[MaxDecimalLength + 1];
    text_.copy(copy, length, start);
    copy[length] = '\0';
    const double number = std::strtod(copy, nullptr);
    if (!std::isfinite(number)) {
      return false;
    }
    value = number;
    return true;
  }

  // One or more digits.
  bool Digits() {
    const std::size_t start = at_;
    while (!AtEnd() && IsDigit(Peek())) {
      ++at_;
    }
    return at_ > start;
  }

  std::string_view text_;
  TRepeatedNames repeated_;
  std::size_t at_ = 0;
};

// TJson::parse, refusing a name given twice in one object: the names of each object
// being read, innermost last.
TJson ParseRefusingRepeatedNames(std::string_view text) {
  std::vector<std::unordered_set<std::string>> open;
  return TJson::parse(text, [&open](int depth, TJson::parse_event_t event, TJson &parsed) {
    switch (event) {
    case TJson::parse_event_t::object_start:
      open.emplace_back();
      break;
    case TJson::parse_event_t::key:
      // The key's depth counts the object it belongs to.
      if (!open.back().insert(parsed.get_ref<const std::string &>()).second) {
        throw ERepeatedName(parsed.get<std::string>(), depth - 1);
      }
      break;
    case TJson::parse_event_t::object_end:
      open.pop_back();
      break;
    default:
      break;
    }
    return true;
  });
}

} // namespace

ERepeatedName::ERepeatedName(std::string name, int depth)
    : std::runtime_error("\"" + name + "\" named twice"), name_(std::move(name)), depth_(depth) {}

std::optional<TJson> ReadPlainJson(std::string_view text, TRepeatedNames repeated) {
  TJson value;
  if (!TPlainReader(text, repeated).Document(value)) {
    return std::nullopt;
  }
  return value;
}

TJson ReadJson(std::string_view text, TRepeatedNames repeated) {
  if (std::optional<TJson> value = ReadPlainJson(text, repeated)) {
    return std::move(*value);
  }
  return repeated == TRepeatedNames::Refused ? ParseRefusingRepeatedNames(text) : TJson::parse(text);
}

} // namespace nexora::cli
