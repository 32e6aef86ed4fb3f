/*
 * A line goes to ReadJson only when the fast reader gives nothing for it.
 */
#include "cli/json_line_parser.h"

#include "cli/json_input.h"

namespace nexora::cli {

TJson TJsonLineParser::Read(std::string_view line) {
  if (std::optional<TJson> value = fast_.TryRead(line)) {
    return std::move(*value);
  }
  return ReadJson(line);
}

} // namespace nexora::cli
