/*
 * Supplies the text helpers the components use to fill in messages, raise errors and turn paths
 * between backslash form and the engine's forward-slash form.
 */
#include "components/component_messages.h"

#include <algorithm>

#include "support/database_error.h"
#include "tables/table_file_name.h"

namespace nexora {

std::string FormatMessage(std::string_view format, std::string_view argument) {
  std::string text(format);
  // Only the first "%s" is replaced; a format without one comes back unchanged.
  if (const std::size_t at = text.find("%s"); at != std::string::npos) {
    text.replace(at, 2, argument);
  }
  return text;
}

void RaiseComponentError(std::string_view message) { throw EDatabaseError(std::string(message)); }

std::string ComponentPathText(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The conversion is done by SlashedPath from the table file name helpers.
std::string EnginePathText(std::string_view text) { return SlashedPath(text); }

std::string WithoutBackslashes(std::string_view name) {
  const std::size_t first = name.find_first_not_of('\\');
  // A name of only backslashes, or an empty name, gives an empty text.
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(name.substr(first, name.find_last_not_of('\\') - first + 1));
}

bool IsPathName(std::string_view name) { return name.find_first_of(":\\") != std::string_view::npos; }

} // namespace nexora
