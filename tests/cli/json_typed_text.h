#pragma once

#include <string>

#include "cli/json_value.h"

namespace nexora::cli {

// A value's dump followed by the type of each of its values, depth first: two values give
// the same text only when they are the same to the last number's type (signed, unsigned or
// floating; -0.0 and 0 differ in the dump).
inline std::string TypedText(const TJson &value) {
  std::string types;
  const auto walk = [&types](const auto &self, const TJson &node) -> void {
    types += " ";
    types += node.type_name();
    if (node.is_number_unsigned()) {
      types += "(unsigned)";
    } else if (node.is_number_integer()) {
      types += "(signed)";
    }
    if (node.is_structured()) {
      for (const TJson &element : node) {
        self(self, element);
      }
    }
  };
  walk(walk, value);
  return value.dump() + types;
}

} // namespace nexora::cli
