#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error_codes.h"

namespace nexora {

// The checks of a verification, in the order they run.
enum class TVerifyCheck : std::uint8_t {
  DataFileStructure,  // the data file's header and field definitions
  IndexFileStructure, // the index file's header, definitions and page count
  BlobFileStructure,  // the BLOB file's header and block count
  Records,            // each live record: record ID, record hash, required fields
  FreeRecordChain,    // the chain of deleted records from the header's head
  HeaderCounts,       // the header's record count and last auto-increment value
  BlobChains,         // each BLOB value's chain of blocks
  BlobFreeList,       // the free block list, and blocks in neither a chain nor that list
  IndexTrees,         // each index's pages: kinds, depth, chains, counts, key order
  IndexEntries,       // each index's leaf entries against the live records
  TextIndex,          // the text index's words against the records' words
  IndexFreeList,      // the free page list, and pages in no index nor that list
};

// The check's name as a report shows it ("records", "index trees").
std::string_view CheckName(TVerifyCheck check);

// One problem a verification found. Text is the whole sentence nexora-table verify prints;
// the other members name what it concerns, each empty or 0 when it concerns none.
struct TVerifyProblem {
  TVerifyCheck Check = TVerifyCheck::DataFileStructure;
  std::string Text{};
  // The physical record (1 to N) and the record ID stored in it.
  std::int32_t PhysicalRecord = 0;
  std::int32_t RecordID = 0;
  // The field's and the index's names in UTF-8 (the primary index is "Primary", the text
  // index "Sys Text").
  std::string Field{};
  std::string Index{};
  // The BLOB block or index page named.
  std::int32_t Block = 0;
  // The engine error that ended the check, NEXORA_NONE when the check ran to its end.
  TErrorCode ErrorCode = NEXORA_NONE;

  bool operator==(const TVerifyProblem &) const = default;
};

// What one verification found, in the order found. A value; any thread once made.
class TVerifyReport {
public:
  bool Clean() const { return problems_.empty(); }
  const std::vector<TVerifyProblem> &Problems() const { return problems_; }
  // The problems of one check, in order.
  std::vector<TVerifyProblem> Of(TVerifyCheck check) const;

  void Add(TVerifyProblem problem) { problems_.push_back(std::move(problem)); }

private:
  std::vector<TVerifyProblem> problems_;
};

} // namespace nexora
