#include "verify/table_verify.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cursor/data_cursor.h"
#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "verify/verify_blobs.h"
#include "verify/verify_indexes.h"
#include "verify/verify_records.h"

namespace nexora {

namespace {

std::string ErrorText(const ENEXORAEngineError &error) {
  return error.Detail().empty() ? error.what() : error.Detail();
}

std::int64_t FileSize(TEngineFile &file) {
  TEngineFileIO io(file);
  return file.GetFileSize();
}

// The buffers after a file's first offset: a whole number of them, as many as its header
// counts; whether they are.
struct TBufferAreaTexts {
  const char *Alignment;
  const char *Count;
};

template <typename TFormatFile>
bool VerifyBufferArea(TVerifyPass &pass, TVerifyCheck check, TFormatFile &file, const TBufferAreaTexts &texts) {
  const std::int64_t excess = FileSize(file) - file.GetFirstOffset();
  const std::int64_t size = file.GetBufferSize();
  if (excess > 0 && excess % size != 0) {
    pass.Add(TVerifyProblem{.Check = check, .Text = texts.Alignment});
    return false;
  }
  if (std::max<std::int64_t>(excess, 0) / size != file.GetBufferCount()) {
    pass.Add(TVerifyProblem{.Check = check, .Text = texts.Count});
    return false;
  }
  return true;
}

// The index file's header and definitions; whether its trees may be walked.
bool VerifyIndexStructure(TVerifyPass &pass) {
  TIndexFile &index = pass.Table().IndexFile();
  try {
    index.VerifyStructure();
  } catch (const ENEXORAEngineError &error) {
    pass.Add(TVerifyProblem{
        .Check = TVerifyCheck::IndexFileStructure, .Text = ErrorText(error), .ErrorCode = error.ErrorCode()});
    return false;
  }
  return VerifyBufferArea(
      pass, TVerifyCheck::IndexFileStructure, index,
      {"Index pages not aligned on even page size boundaries", "Physical index page count not correct"});
}

// The BLOB file's header and size; whether its chains may be followed.
bool VerifyBlobStructure(TVerifyPass &pass) {
  TBlobFile &blob = pass.Table().BlobFile();
  if (!pass.Table().HasBlobFields() || !blob.IsOpen()) {
    return false;
  }
  try {
    blob.VerifyStructure();
  } catch (const ENEXORAEngineError &error) {
    // The free-block head is the one rule of the BLOB header.
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::BlobFileStructure,
                            .Text = "Invalid free BLOB block pointer in header",
                            .ErrorCode = error.ErrorCode()});
    return false;
  }
  return VerifyBufferArea(
      pass, TVerifyCheck::BlobFileStructure, blob,
      {"BLOB blocks not aligned on even block size boundaries", "Physical BLOB block count not correct"});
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

// One use of a table of the directory, opened without its structure checks. Close gives it
// back and raises what the close raises; a use not closed by then is given back quietly
// when it goes, after the error that ended the check.
class TTableUse {
public:
  TTableUse(TDataDirectory &directory, const std::string &tableName)
      : directory_(directory), table_(&directory.OpenTable(tableName, {}, false)) {}
  ~TTableUse() {
    try {
      Close();
    } catch (const std::exception &) {
      // The error that ended the check is the one passed on.
    }
  }
  TTableUse(const TTableUse &) = delete;
  TTableUse &operator=(const TTableUse &) = delete;

  TDataTable &Table() const { return *table_; }
  void Close() {
    if (TDataTable *table = std::exchange(table_, nullptr)) {
      directory_.CloseTable(*table);
    }
  }

private:
  TDataDirectory &directory_;
  TDataTable *table_;
};

} // namespace

TVerifyReport VerifyTable(TDataTable &table) {
  const TReadLockHold readLock(table);
  TVerifyPass pass(table);
  if (const TStructureCheck check = table.DataFile().CheckStructure(true)) {
    // Records cannot be read safely through a damaged header or damaged definitions.
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::DataFileStructure,
                            .Text = StructureProblemMessage(check),
                            .Field = check.Field > 0 ? Windows1252ToUtf8(check.FieldName) : std::string()});
    return std::move(pass.Report());
  }
  const bool indexesHold = VerifyIndexStructure(pass);
  const bool blobsHold = VerifyBlobStructure(pass);
  if (!VerifyRecords(pass)) {
    return std::move(pass.Report());
  }
  if (blobsHold) {
    VerifyBlobs(pass);
  }
  if (indexesHold) {
    VerifyIndexes(pass);
  }
  return std::move(pass.Report());
}

TVerifyReport VerifyTable(TDataDirectory &directory, const std::string &tableName) {
  TTableUse use(directory, tableName);
  TDataTable &table = use.Table();
  std::unique_ptr<TDataCursor> rebuilder;
  if (table.IndexesLost() && !table.DataFile().CheckStructure(true)) {
    // A cursor's open rebuilds the lost primary index first, as for every other open; it
    // stays open, with the table, until the check ends.
    rebuilder = std::make_unique<TDataCursor>(directory);
    rebuilder->SetTableName(tableName);
    rebuilder->SetCheckStructure(false);
    rebuilder->Open();
  }
  TVerifyReport report = VerifyTable(table);
  rebuilder.reset();
  use.Close();
  return report;
}

} // namespace nexora
