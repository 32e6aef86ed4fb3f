#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace nexora::testing {

// A run of a program as a process of its own: its exit status and what it wrote.
struct TProcessRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string ReadWholeFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// A program started as a process of its own, standard input read from one file and
// standard output and error written to two others. The destructor waits for the process
// (killing it first when it still runs, so that a failed test leaves none behind). One
// thread.
class TToolProcess {
public:
  TToolProcess(const std::string &program, const std::vector<std::string> &arguments, const std::string &inPath,
               const std::string &outPath, const std::string &errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~TToolProcess() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
    }
    Wait();
  }
  TToolProcess(const TToolProcess &) = delete;
  TToolProcess &operator=(const TToolProcess &) = delete;

  // Whether the process has not ended yet (its status is kept once it has).
  bool Running() {
    if (ended_) {
      return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      Keep(status);
      return false;
    }
    return true;
  }
  // Waits for the end of the process; its exit status, -1 when it did not exit normally.
  int Wait() {
    if (!ended_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) {
        Keep(status);
      } else {
        ended_ = true;
      }
    }
    return status_;
  }

private:
  void Keep(int status) {
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// Runs the program to its end with the text in the file at inPath as its standard input;
// out and err files are made beside it under the stem given.
inline TProcessRun RunProcess(const std::string &program, const std::vector<std::string> &arguments,
                              const std::string &inPath, const std::string &outputStem) {
  const std::string outPath = outputStem + ".out";
  const std::string errPath = outputStem + ".err";
  TProcessRun run;
  {
    TToolProcess process(program, arguments, inPath, outPath, errPath);
    run.Status = process.Wait();
  }
  run.Out = ReadWholeFile(outPath);
  run.Err = ReadWholeFile(errPath);
  return run;
}

} // namespace nexora::testing
