#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace nexora::bench {

// Runs the program (looked up on PATH) with standard input and output on files (empty:
// /dev/null) and waits for it; returns its max RSS in KiB as wait4 reports it. A child that
// cannot start or does not exit with status 0 raises std::runtime_error, which stops the
// benchmark. Any thread; one child at a time per caller.
inline long RunChild(const std::vector<std::string> &arguments, const std::string &input, const std::string &output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv;
  for (const std::string &argument : arguments) {
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " " + (arguments.size() > 1 ? arguments[1] : "") + " failed");
  }
  return usage.ru_maxrss;
}

// Runs work in a forked child and waits for it, so that the memory it takes never counts in
// this process: a child spawned later inherits this process's peak resident set as its own
// start. An exception from work, or a child that fails otherwise, raises std::runtime_error
// here with the description given.
template <typename TWork> void InChild(const std::string &description, TWork &&work) {
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error(description + ": cannot fork");
  }
  if (child == 0) {
    try {
      work();
    } catch (const std::exception &) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(description + " failed");
  }
}

} // namespace nexora::bench
