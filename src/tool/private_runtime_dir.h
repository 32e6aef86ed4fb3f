#pragma once

#include <string>

namespace nexora {

// Gives the process a usable XDG_RUNTIME_DIR while it lives, so that Qt finds its runtime
// directory without warning on standard error. When the variable is unset or names no
// directory of this user with mode 0700, makes a private one (mode 0700) under the
// temporary directory, points the variable at it, and removes it with its contents when
// destroyed; a usable variable is left as it is. When no directory can be made the
// variable stays as it was (Qt then says why). Raises nothing.
//
// Make it on the main thread before any other thread reads the environment.
class TPrivateRuntimeDir {
public:
  TPrivateRuntimeDir();
  ~TPrivateRuntimeDir();
  TPrivateRuntimeDir(const TPrivateRuntimeDir &) = delete;
  TPrivateRuntimeDir &operator=(const TPrivateRuntimeDir &) = delete;

  // The directory made, or empty when the variable was usable or none could be made.
  const std::string &Made() const { return made_; }

private:
  std::string made_;
};

} // namespace nexora
