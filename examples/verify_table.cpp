// Verifies a table by the path of its data file through the verification library and
// prints its report: one line per problem (the check, what the problem concerns, then its
// text), and a last line with the count. Exit status 0 for a table without problems, 1
// when there are some or the table cannot be opened, 2 for a wrong call.
// Usage: verify_table DIR/TABLE.dat
#include <exception>
#include <filesystem>
#include <iostream>

#include "engine/data_engine.h"
#include "tables/data_session.h"
#include "verify/table_verify.h"

namespace {

void PrintProblem(const nexora::TVerifyProblem &problem) {
  std::cout << "check=" << nexora::CheckName(problem.Check);
  if (problem.PhysicalRecord != 0) {
    std::cout << "\trecord=" << problem.PhysicalRecord << "\trecordID=" << problem.RecordID;
  }
  if (!problem.Field.empty()) {
    std::cout << "\tfield=" << problem.Field;
  }
  if (!problem.Index.empty()) {
    std::cout << "\tindex=" << problem.Index;
  }
  if (problem.Block != 0) {
    std::cout << "\tblock=" << problem.Block;
  }
  if (problem.ErrorCode != nexora::NEXORA_NONE) {
    std::cout << "\terror=" << problem.ErrorCode;
  }
  std::cout << "\t" << problem.Text << '\n';
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: verify_table TABLE.dat\n";
    return 2;
  }
  try {
    nexora::TDataEngine engine;
    engine.Start(engine.Settings().LockFileName);
    nexora::TDataSession &session = nexora::CreateSession(engine);
    const std::filesystem::path path(argv[1]);
    const std::string folder = path.parent_path().string();
    nexora::TDataDirectory &directory = nexora::OpenDirectory(session, "", folder.empty() ? "." : folder);
    const nexora::TVerifyReport report = nexora::VerifyTable(directory, path.filename().string());
    for (const nexora::TVerifyProblem &problem : report.Problems()) {
      PrintProblem(problem);
    }
    std::cout << report.Problems().size() << " problems\n";
    return report.Clean() ? 0 : 1;
  } catch (const std::exception &error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
