#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace nexora::cli {

// What the record-stream commands of nexora-table take from the command line.
struct TStreamCommandOptions {
  std::string Table;
  std::vector<std::string> Passwords;
  // Export: the order (an index name, or natural order); the primary index without either.
  std::optional<std::string> Index;
  bool Natural = false;
  // Import: every record in its own write instead of one transaction; ForceBufferFlush.
  bool NoTransaction = false;
  bool ForceFlush = false;
};

// export: writes the table's records as a record stream (cursor/record_stream_format.h)
// to out. Returns 0; engine failures raise ENEXORAEngineError.
int ExportTable(const TStreamCommandOptions &options, std::ostream &out);
// import: appends the records of the record stream read whole from in to the table, in
// one transaction unless NoTransaction (rolled back when the load fails), and prints the
// number of records loaded. Returns 0; engine failures raise ENEXORAEngineError.
int ImportTable(const TStreamCommandOptions &options, std::istream &in, std::ostream &out);

} // namespace nexora::cli
