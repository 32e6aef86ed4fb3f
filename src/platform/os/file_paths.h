#pragma once

#include <string>

namespace nexora {

// The directory part of a path, with its trailing '/'; "." for a bare file name.
inline std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

} // namespace nexora
