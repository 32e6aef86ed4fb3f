/*
 * Fills the framework's one-argument message formats and raises them as EDatabaseError.
 */
#include "dataset/dataset_error.h"

namespace nexora {

// Only the first "%s" is replaced; a format without one comes back unchanged.
std::string FormatDataSetMessage(std::string_view format, std::string_view argument) {
  std::string text(format);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, argument);
  }
  return text;
}

void DatabaseError(const std::string &message, const std::string &componentName) {
  throw EDatabaseError(WithComponentName(componentName, message));
}

} // namespace nexora
