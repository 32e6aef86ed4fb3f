/*
 * Names each check for reports and picks out one check's problems, keeping the order they were
 * found in.
 */
#include "verify/verify_report.h"

#include <algorithm>
#include <iterator>

namespace nexora {

std::string_view CheckName(TVerifyCheck check) {
  switch (check) {
  case TVerifyCheck::DataFileStructure:
    return "data file structure";
  case TVerifyCheck::IndexFileStructure:
    return "index file structure";
  case TVerifyCheck::BlobFileStructure:
    return "BLOB file structure";
  case TVerifyCheck::Records:
    return "records";
  case TVerifyCheck::FreeRecordChain:
    return "free record chain";
  case TVerifyCheck::HeaderCounts:
    return "header counts";
  case TVerifyCheck::BlobChains:
    return "BLOB chains";
  case TVerifyCheck::BlobFreeList:
    return "BLOB free list";
  case TVerifyCheck::IndexTrees:
    return "index trees";
  case TVerifyCheck::IndexEntries:
    return "index entries";
  case TVerifyCheck::TextIndex:
    return "text index";
  case TVerifyCheck::IndexFreeList:
    return "index free list";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "unknown";
}

// Copies the matching problems into a new vector and leaves the report unchanged.
std::vector<TVerifyProblem> TVerifyReport::Of(TVerifyCheck check) const {
  std::vector<TVerifyProblem> found;
  std::copy_if(problems_.begin(), problems_.end(), std::back_inserter(found),
               [&](const TVerifyProblem &problem) { return problem.Check == check; });
  return found;
}

} // namespace nexora
