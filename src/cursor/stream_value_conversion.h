#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cursor/record_stream_format.h"
#include "storage/record/field_shape.h"
#include "storage/record/field_value.h"

namespace nexora {

// Conversion of a record stream's value between the stream's field description and the
// table field it loads into, when their type codes or physical sizes differ.
//
// DecodeStreamValue reads the description's value bytes (exactly its physical size) as
// the value its type code stands for: strings up to their first zero byte, dates, times,
// dates and times, booleans, integers of 1, 2, 4 or 8 bytes (unsigned for type 12),
// floating point, BCD, bytes and variable bytes (2-byte length, then the data). Nothing
// for a size that does not suit the type, for BLOB and unknown type codes, and for a
// damaged BCD or variable-bytes value.
//
// ConvertStreamValue turns such a value into the alternative the target field is written
// with (field_value.h), where a sensible conversion exists:
// - integers between widths, within the target's range; floating point and BCD to an
//   integer rounded half away from zero, within range; booleans as 0 or 1;
// - floating point from integers, BCD and number texts; BCD from integers, floating point
//   and number texts, with the target's decimals (precision 32);
// - booleans from integers and numbers (nonzero is true) and the texts TRUE/FALSE (any
//   case) or an integer text;
// - dates from dates and times ("YYYY-MM-DD" text, the day of a date and time); times from
//   times, the time of day of a date and time, and "HH:MM[:SS[.mmm]]" text; dates and
//   times from dates (midnight), times (on 1899-12-30, day 693594) and text;
// - strings from every value but bytes as text: numbers in decimal, booleans "True" or
//   "False", dates "YYYY-MM-DD", times "HH:MM:SS[.mmm]", dates and times both; a number
//   whose text does not fit the target's characters is refused, a longer string is cut
//   as the field layer cuts it; wide strings through Windows-1252;
// - bytes and variable bytes from bytes and strings (their characters); more bytes than
//   the field holds are refused.
// Nothing for anything else (a date to an integer, a number to a date, an unparsable
// text, a value out of range). Pure functions; any thread.
std::optional<TFieldValue> DecodeStreamValue(const TStreamFieldDescription &description,
                                             std::span<const std::uint8_t> bytes);
std::optional<TFieldValue> ConvertStreamValue(const TFieldValue &value, const TFieldShape &target);

} // namespace nexora
