#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

namespace nexora::bench {

// The process's resident memory in KiB as /proc/self/status gives it: "VmRSS" now or
// "VmHWM" at its peak.
inline double StatusKiB(const std::string &name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      return std::stod(line.substr(name.size() + 1));
    }
  }
  return 0;
}

// How far resident memory rises above where it stood when the object was made, and the
// process's peak since then. Make it after the benchmark's tables are written: the peak is
// reset here (writing 5 to clear_refs), so that writing them does not count.
class TMemoryGrowth {
public:
  TMemoryGrowth() {
    // Heap the writing freed goes back to the system, so that reuse of it does not hide growth.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = StatusKiB("VmRSS");
  }
  void Report(benchmark::State &state) const {
    const double peak = StatusKiB("VmHWM");
    state.counters["rss_growth_kib"] = peak - start_;
    state.counters["max_rss_kib"] = peak;
  }

private:
  double start_ = 0;
};

} // namespace nexora::bench
