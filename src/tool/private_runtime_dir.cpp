/*
 * Gives the process a usable XDG_RUNTIME_DIR. The constructor checks the inherited XDG_RUNTIME_DIR
 * with Usable and stops there when it passes; otherwise it makes a directory from a mkdtemp
 * pattern under the temporary directory and records it in made_. Only the destructor removes that
 * directory, and every failure leaves made_ empty, so nothing is removed.
 */
#include "tool/private_runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tool/tool_options.h"

namespace nexora {

namespace {

constexpr const char *RuntimeVariable = "XDG_RUNTIME_DIR";
constexpr mode_t PrivateMode = 0700;
constexpr const char *DirectorySuffix = "-runtime-XXXXXX";

// What Qt accepts without a warning: a directory of this user that only it may use.
bool Usable(const char *path) {
  struct stat status {};
  return path != nullptr && *path != '\0' && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 0777) == PrivateMode;
}

} // namespace

TPrivateRuntimeDir::TPrivateRuntimeDir() {
  if (Usable(std::getenv(RuntimeVariable))) {
    return;
  }
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) {
    return;
  }
  const std::string pattern = (temporary / (std::string(ToolProgramName) + DirectorySuffix)).string();
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer
  // of its own rather than the pattern string's data.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700.
  if (::mkdtemp(name.data()) == nullptr) {
    return;
  }
  made_ = name.data();
  ::setenv(RuntimeVariable, made_.c_str(), 1);
}

TPrivateRuntimeDir::~TPrivateRuntimeDir() {
  if (!made_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(made_, ignored);
  }
}

} // namespace nexora
