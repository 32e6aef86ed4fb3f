/*
 * Builds and splits table file names as strings. Backslashes are turned into "/" first, so parsing
 * only has to look for "/".
 */
#include "tables/table_file_name.h"

#include <algorithm>

#include "support/short_text.h"

namespace nexora {

std::string SlashedPath(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return slashed;
}

TTableFileName ParseTableFileName(std::string_view name, std::string_view dataExtension) {
  const std::string path = SlashedPath(TrimText(name));
  const std::size_t slash = path.find_last_of('/');
  // For example, "sub\ORDERS.DAT" with ".dat" becomes "sub/ORDERS.DAT". The last slash is at 3 and
  // baseStart is 4, so Directory is "sub/" and BaseName is "ORDERS". Without a slash, Directory is
  // empty.
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view base = std::string_view(path).substr(baseStart);
  // A base that does not end in the data extension is kept whole.
  return {path.substr(0, baseStart), std::string(WithoutDataExtension(base, dataExtension).value_or(base))};
}

std::optional<std::string_view> WithoutDataExtension(std::string_view name, std::string_view dataExtension) {
  // A name that is only the extension (".dat") is not stripped, so stripping never leaves an empty
  // base name.
  if (name.size() <= dataExtension.size() || !SameText(name.substr(name.size() - dataExtension.size()), dataExtension)) {
    return std::nullopt;
  }
  return name.substr(0, name.size() - dataExtension.size());
}

std::string TableFileName(std::string_view directoryPath, std::string_view baseName, std::string_view extension) {
  std::string fileName;
  // No separator is inserted, so directoryPath must already end in "/" or be empty.
  fileName.reserve(directoryPath.size() + baseName.size() + extension.size());
  fileName.append(directoryPath).append(baseName).append(extension);
  return fileName;
}

} // namespace nexora
