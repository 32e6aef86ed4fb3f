/*
 * Implements the export and import commands for record streams. Both commands open the table
 * through TToolTable with options built by Access. Export applies the chosen order and writes the
 * bytes SaveToStream returns. Import first reads all of `in` into memory, then opens the table and
 * loads the bytes, inside a transaction that a failure rolls back unless NoTransaction is set.
 */
#include "cli/table_stream_commands.h"

#include <iostream>

#include "cli/tool_table.h"
#include "cursor/data_cursor.h"
#include "cursor/record_stream.h"
#include "tables/data_directory.h"

namespace nexora::cli {

namespace {

TTableAccess Access(const TStreamCommandOptions &options) {
  return {.Table = options.Table, .Passwords = options.Passwords, .ForceFlush = options.ForceFlush};
}

} // namespace

int ExportTable(const TStreamCommandOptions &options, std::ostream &out) {
  TToolTable table(Access(options));
  TDataCursor &cursor = table.Open();
  ChooseOrder(cursor, options.Natural, options.Index);
  const std::vector<std::uint8_t> bytes = TRecordStream(cursor).SaveToStream(TStreamMode::Plain);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return 0;
}

int ImportTable(const TStreamCommandOptions &options, std::istream &in, std::ostream &out) {
  // Read in large blocks: a character at a time costs more than the load itself.
  std::vector<std::uint8_t> bytes;
  // Reads are done in blocks of 1 MiB.
  constexpr std::size_t Block = 1 << 20;
  // A file's size is known ahead: the buffer is made once instead of growing by copies.
  if (const std::streampos start = in.tellg(); start != std::streampos(-1)) {
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(start);
    if (in && end > start) {
      bytes.reserve(static_cast<std::size_t>(end - start) + Block);
    }
    // Clears any flag the seeks set, so the read loop starts on a good stream.
    in.clear();
  }
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + Block);
    in.read(reinterpret_cast<char *>(bytes.data() + at), static_cast<std::streamsize>(Block));
    // gcount trims the buffer to the bytes actually read. A short read leaves the stream failed,
    // which ends the loop after keeping those bytes.
    bytes.resize(at + static_cast<std::size_t>(in.gcount()));
    if (!in) {
      break;
    }
  }
  TToolTable table(Access(options));
  TDataCursor &cursor = table.Open();
  const bool transaction = !options.NoTransaction;
  if (transaction) {
    table.Directory().StartTransaction(std::vector<std::string>{cursor.TableName()});
  }
  // The count before the load is subtracted afterwards, so the printed number is the records this
  // load added.
  const std::int32_t before = cursor.GetRecordCount();
  try {
    TRecordStream(cursor).LoadFromStream(bytes, TStreamMode::Plain);
  } catch (...) {
    if (transaction) {
      table.Directory().Rollback();
    }
    throw;
  }
  if (transaction) {
    table.Directory().Commit();
  }
  out << cursor.GetRecordCount() - before << "\n";
  return 0;
}

} // namespace nexora::cli
