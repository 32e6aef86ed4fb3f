#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace nexora::bench {

// The folder of one bench program's files under the system's temporary directory: emptied
// and made when constructed; RunBenchmarksIn removes it at the end. One thread.
class TBenchFolder {
public:
  explicit TBenchFolder(const std::string &name) : path_((std::filesystem::temp_directory_path() / name).string()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  const std::string &Path() const { return path_; }
  std::string PathOf(const std::string &file) const { return path_ + "/" + file; }

private:
  std::string path_;
};

// The main of a bench program whose files live in the folder: runs the benchmarks the
// arguments ask for, then removes the folder. 1 for arguments it does not know.
inline int RunBenchmarksIn(const TBenchFolder &folder, int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder.Path());
  return 0;
}

} // namespace nexora::bench
