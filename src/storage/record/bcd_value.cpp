/*
 * Converts between decimal text and the packed BCD image described in the header, and orders two
 * images. Text and images both pass through TDecimal, a sign plus integer and fraction digit
 * strings. ParseDecimal and DecodeBcd produce a TDecimal; BcdFromText rounds and packs one,
 * BcdToText prints one, and CompareBcd orders two by sign and then by CompareMagnitude.
 */
#include "storage/record/bcd_value.h"

#include <algorithm>

namespace nexora {

namespace {

// A decimal number as digit characters: integer part without leading zeros, fraction
// part of any length.
struct TDecimal {
  bool Negative = false;
  // Empty when the integer part is zero.
  std::string Integer;
  std::string Fraction;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<TDecimal> ParseDecimal(std::string_view text) {
  TDecimal decimal;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    decimal.Negative = text[at] == '-';
    ++at;
  }
  while (at < text.size() && IsDigit(text[at])) {
    decimal.Integer += text[at++];
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && IsDigit(text[at])) {
      decimal.Fraction += text[at++];
    }
  }
  // Trailing characters, a lone sign and a lone "." are refused, while ".5" and "5." are accepted.
  if (at != text.size() || (decimal.Integer.empty() && decimal.Fraction.empty())) {
    return std::nullopt;
  }
  // The min guards the npos returned for all zeros, so "000" becomes empty.
  decimal.Integer.erase(0, std::min(decimal.Integer.find_first_not_of('0'), decimal.Integer.size()));
  return decimal;
}

bool IsZero(const TDecimal &decimal) {
  // A value whose digits are all zero counts as zero whatever its sign.
  return decimal.Integer.empty() && decimal.Fraction.find_first_not_of('0') == std::string::npos;
}

// Adds one unit in the last place of digits; true when it carried out of the first.
bool Increment(std::string &digits) {
  // For example, "199" becomes "200" and returns false, while "99" becomes "00" and returns true.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

std::optional<TDecimal> DecodeBcd(const TBcdValue &value) {
  const std::uint8_t precision = value.Bytes[BcdPrecisionOffset];
  const std::uint8_t scale = value.Bytes[BcdSignScaleOffset] & BcdScaleMask;
  // The scale was masked to its 6 bits before this check.
  if (precision > BcdMaxDigits || scale > precision) {
    return std::nullopt;
  }
  std::string digits;
  for (std::uint8_t i = 0; i < precision; ++i) {
    const std::uint8_t byte = value.Bytes[BcdDigitsOffset + i / 2];
    // Even digit indexes take the high nibble and odd ones the low nibble.
    const std::uint8_t nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (nibble > 9) {
      return std::nullopt;
    }
    digits += static_cast<char>('0' + nibble);
  }
  TDecimal decimal;
  decimal.Negative = (value.Bytes[BcdSignScaleOffset] & BcdNegativeBit) != 0;
  // The first precision - scale digits form the integer part, and the rest form the fraction.
  decimal.Integer = digits.substr(0, precision - scale);
  decimal.Integer.erase(0, std::min(decimal.Integer.find_first_not_of('0'), decimal.Integer.size()));
  decimal.Fraction = digits.substr(precision - scale);
  return decimal;
}

// Compares magnitudes.
int CompareMagnitude(const TDecimal &a, const TDecimal &b) {
  // Integer parts carry no leading zeros, so the longer one is the larger.
  if (a.Integer.size() != b.Integer.size()) {
    return a.Integer.size() < b.Integer.size() ? -1 : 1;
  }
  if (const int order = a.Integer.compare(b.Integer); order != 0) {
    return order < 0 ? -1 : 1;
  }
  // Fractions are padded with trailing zeros, so "0.5" and "0.50" compare equal.
  const std::size_t length = std::max(a.Fraction.size(), b.Fraction.size());
  std::string fractionA = a.Fraction;
  std::string fractionB = b.Fraction;
  fractionA.resize(length, '0');
  fractionB.resize(length, '0');
  const int order = fractionA.compare(fractionB);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

std::optional<TBcdValue> BcdFromText(std::string_view text, std::uint8_t precision, std::uint8_t scale) {
  if (precision < 1 || precision > BcdMaxDigits || scale > precision || scale > BcdScaleMask) {
    return std::nullopt;
  }
  auto decimal = ParseDecimal(text);
  if (!decimal) {
    return std::nullopt;
  }
  // Only the first dropped digit decides the rounding. For "-2.345" at scale 2 it is '5', so "234"
  // becomes "235" and the result is -2.35, rounded away from zero on the magnitude.
  const bool roundUp = decimal->Fraction.size() > scale && decimal->Fraction[scale] >= '5';
  decimal->Fraction.resize(scale, '0');
  std::string digits = decimal->Integer + decimal->Fraction;
  if (roundUp && Increment(digits)) {
    // A carry out of the first digit adds a new leading 1. For "9.99" at scale 1, the digits "99"
    // become "00" and then "100", which stands for 10.0.
    digits.insert(digits.begin(), '1');
  }
  // This check comes after rounding, because rounding can add a digit.
  if (digits.size() > precision) {
    return std::nullopt;
  }
  digits.insert(0, precision - digits.size(), '0');
  TBcdValue value;
  value.Bytes[BcdPrecisionOffset] = precision;
  // A value that rounds to zero is stored without the sign bit. For example, "-0.001" at scale 2
  // becomes positive zero.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  value.Bytes[BcdSignScaleOffset] =
      static_cast<std::uint8_t>(scale | (decimal->Negative && !zero ? BcdNegativeBit : 0));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto nibble = static_cast<std::uint8_t>(digits[i] - '0');
    // Bytes starts zeroed, so OR-ing each nibble into place is enough.
    value.Bytes[BcdDigitsOffset + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
  }
  return value;
}

std::optional<std::string> BcdToText(const TBcdValue &value) {
  const auto decimal = DecodeBcd(value);
  if (!decimal) {
    return std::nullopt;
  }
  std::string text = decimal->Negative && !IsZero(*decimal) ? "-" : "";
  text += decimal->Integer.empty() ? "0" : decimal->Integer;
  if (!decimal->Fraction.empty()) {
    text += '.' + decimal->Fraction;
  }
  return text;
}

std::optional<int> CompareBcd(const TBcdValue &a, const TBcdValue &b) {
  const auto left = DecodeBcd(a);
  const auto right = DecodeBcd(b);
  if (!left || !right) {
    return std::nullopt;
  }
  // Negative zero is treated as positive, so it compares equal to zero.
  const bool negativeLeft = left->Negative && !IsZero(*left);
  const bool negativeRight = right->Negative && !IsZero(*right);
  if (negativeLeft != negativeRight) {
    return negativeLeft ? -1 : 1;
  }
  const int magnitude = CompareMagnitude(*left, *right);
  // Between two negatives, the one with the larger magnitude is the smaller value.
  return negativeLeft ? -magnitude : magnitude;
}

} // namespace nexora
