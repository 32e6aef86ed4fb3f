#include "cli/table_verify.h"

#include "cli/verify_blobs.h"
#include "cli/verify_indexes.h"
#include "cli/verify_records.h"
#include "engine/engine_error.h"

namespace nexora::cli {

namespace {

std::string ErrorText(const ENEXORAEngineError &error) {
  return error.Detail().empty() ? error.what() : error.Detail();
}

std::int64_t FileSize(TBufferedFile &file) {
  TEngineFileIO io(file);
  return file.GetFileSize();
}

// The buffers after a file's first offset: a whole number of them, as many as its header counts.
bool VerifyBufferArea(TVerifyState &state, TBufferedFile &file, const std::string &alignmentText,
                      const std::string &countText) {
  const std::int64_t excess = FileSize(file) - file.GetFirstOffset();
  const std::int64_t size = file.GetBufferSize();
  if (excess > 0 && excess % size != 0) {
    state.Report(alignmentText);
    return false;
  }
  if (std::max<std::int64_t>(excess, 0) / size != file.GetBufferCount()) {
    state.Report(countText);
    return false;
  }
  return true;
}

// The index file's header and definitions; whether its trees may be walked.
bool VerifyIndexStructure(TVerifyState &state) {
  TIndexFile &index = state.Table.IndexFile();
  try {
    index.VerifyStructure();
  } catch (const ENEXORAEngineError &error) {
    state.Report(ErrorText(error));
    return false;
  }
  return VerifyBufferArea(state, index, "Index pages not aligned on even page size boundaries",
                          "Physical index page count not correct");
}

// The BLOB file's header and size; whether its chains may be followed.
bool VerifyBlobStructure(TVerifyState &state) {
  TBlobFile &blob = state.Table.BlobFile();
  if (!state.Table.HasBlobFields() || !blob.IsOpen()) {
    return false;
  }
  try {
    blob.VerifyStructure();
  } catch (const ENEXORAEngineError &) {
    // The free-block head is the one rule of the BLOB header.
    state.Report("Invalid free BLOB block pointer in header");
    return false;
  }
  return VerifyBufferArea(state, blob, "BLOB blocks not aligned on even block size boundaries",
                          "Physical BLOB block count not correct");
}

// The table's read lock, held from construction to destruction: writers in every process
// wait for its release, so the files stay as one commit left them. Taking it newly
// re-reads the headers and empties the caches when another party changed the files since
// this session last looked. A table without a lock entry (exclusive, read-only) takes none.
class TReadLockHold {
public:
  explicit TReadLockHold(TDataTable &table) : table_(table) { table_.BeginRead(); }
  ~TReadLockHold() {
    try {
      table_.EndRead();
    } catch (const ENEXORAEngineError &) {
      // A lock the system would not release goes with the table's close or the process.
    }
  }
  TReadLockHold(const TReadLockHold &) = delete;
  TReadLockHold &operator=(const TReadLockHold &) = delete;

private:
  TDataTable &table_;
};

} // namespace

std::vector<std::string> VerifyTable(TDataTable &table) {
  const TReadLockHold readLock(table);
  TVerifyState state(table);
  if (const TStructureCheck check = table.DataFile().CheckStructure(true)) {
    // Records cannot be read safely through a damaged header or damaged definitions.
    state.Report(StructureProblemMessage(check));
    return state.Problems;
  }
  const bool indexesHold = VerifyIndexStructure(state);
  const bool blobsHold = VerifyBlobStructure(state);
  if (!VerifyRecords(state)) {
    return state.Problems;
  }
  if (blobsHold) {
    VerifyBlobs(state);
  }
  if (indexesHold) {
    VerifyIndexes(state);
  }
  return state.Problems;
}

} // namespace nexora::cli
