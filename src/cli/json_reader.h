#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/json_value.h"

namespace nexora::cli {

// What reading does with an object that names a member twice.
enum class TRepeatedNames : std::uint8_t {
  LastValue, // the member keeps its first place and takes the last value, as TJson::parse has it
  Refused,   // the text is refused with ERepeatedName
};

// An object of the text names a member twice (under TRepeatedNames::Refused).
class ERepeatedName : public std::runtime_error {
public:
  ERepeatedName(std::string name, int depth);
  // The name, as the text gives it (UTF-8).
  const std::string &Name() const { return name_; }
  // How deep the object lies: 0 for the outermost one.
  int Depth() const { return depth_; }

private:
  std::string name_;
  int depth_;
};

// JSON text read as TJson::parse reads it: the same value for every text it takes, the same
// exception (json parse_error, or out_of_range for a number too large) for every text it
// refuses; under TRepeatedNames::Refused a name given twice in one object raises
// ERepeatedName instead. Record lines of plain JSON (no byte-order mark, nesting up to 64
// deep, integers of up to 18 digits, finite decimals) are read by a single pass of this
// reader; anything else, errors included, is left to TJson::parse. Pure functions; any
// thread.
TJson ReadJson(std::string_view text, TRepeatedNames repeated = TRepeatedNames::LastValue);

// The single pass on its own: the value when the text is plain JSON as above, nothing when
// it leaves the text to TJson::parse (whatever it holds). Raises only ERepeatedName.
std::optional<TJson> ReadPlainJson(std::string_view text, TRepeatedNames repeated = TRepeatedNames::LastValue);

} // namespace nexora::cli
