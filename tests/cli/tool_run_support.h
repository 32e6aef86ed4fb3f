#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/table_tool.h"

namespace nexora::testing {

// One run of nexora-table in this process: its exit status and what it wrote.
struct TRun {
  int Status = 0;
  std::string Out;
  std::string Err;
};

inline TRun Tool(const std::vector<std::string> &arguments, const std::string &input = {}) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::RunTableTool(arguments, in, out, err);
  return {status, out.str(), err.str()};
}

} // namespace nexora::testing
