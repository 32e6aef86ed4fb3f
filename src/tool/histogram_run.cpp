#include "tool/histogram_run.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "components/nexora_table.h"
#include "platform/os/utf8_text.h"
#include "tool/blob_size_histogram.h"

namespace nexora {

namespace {

// How many records pass between two progress reports (and cancel questions).
constexpr std::int64_t ProgressInterval = 1024;

// Raised inside a walk when the report asks to stop; never leaves RunHistogram.
struct TRunCancelled {};

// One BLOB field's walk: its counters and what it needs to ask for each record.
struct TFieldWalk {
  TFieldWalk(TField &field, std::int32_t blockBytes)
      : field(&field), name(Windows1252ToUtf8(field.FieldName())), storage(blockBytes) {}

  TField *field;
  std::string name;
  // A compressed field's stored size differs from its expanded one and is asked apart.
  bool compressed = false;
  TBlobSizeHistogram histogram{};
  TBlobStorageCounter storage;
};

class THistogramWalk {
public:
  THistogramWalk(TNEXORATable &table, const std::string &fullPath, THistogramReport &report)
      : table_(table), fullPath_(fullPath), report_(report) {}

  void Run(TWalkMode mode) {
    const std::int32_t blockBytes = table_.BlobBlockBytes();
    report_.TableOpened(blockBytes);
    report_.AddLogLine(" Processing " + fullPath_);
    TDataCursor *cursor = table_.Cursor();
    for (std::size_t i = 0; i < table_.FieldCount(); ++i) {
      TField &field = table_.Fields(i);
      if (field.IsBlob()) {
        TFieldWalk &walk = walks_.emplace_back(field, blockBytes);
        walk.compressed = cursor != nullptr && field.FieldNo() > 0 &&
                          cursor->FieldDef(static_cast<std::int16_t>(field.FieldNo())).CompressionLevel() != 0;
      }
    }
    if (mode == TWalkMode::OnePass && walks_.size() > 1) {
      bool walked = false;
      try {
        WalkAllFields();
        walked = true;
      } catch (const std::exception &) {
        // The per-field walks below report what the description's run reports up to the
        // error, and meet it where it lies.
      }
      if (walked) {
        for (TFieldWalk &walk : walks_) {
          BeginField(walk);
          EndField(walk, blockBytes);
        }
        EndRun(blockBytes);
        return;
      }
    }
    for (TFieldWalk &walk : walks_) {
      BeginField(walk);
      WalkField(walk);
      EndField(walk, blockBytes);
    }
    EndRun(blockBytes);
  }

private:
  // The value's expanded size through a read stream (Part 2.1) and its stored size.
  void AddValue(TFieldWalk &walk) {
    const std::unique_ptr<TStream> stream = table_.CreateBlobStream(*walk.field, bmRead);
    const auto size = static_cast<std::int32_t>(stream->Size());
    std::int32_t stored = size;
    if (walk.compressed && size > 0) {
      std::span<std::uint8_t> buffer;
      TDataCursor *cursor = table_.Cursor();
      stored = cursor != nullptr && table_.GetStateBuffer(buffer)
                   ? cursor->GetBlobStoredSize(static_cast<std::int16_t>(walk.field->FieldNo()), buffer)
                   : 0;
    }
    walk.histogram.Add(size);
    walk.storage.Add(size, stored);
  }

  void Step(std::int64_t done, std::int64_t recordCount) {
    if (done % ProgressInterval == 0) {
      report_.Progress(done, recordCount);
      if (report_.CancelRequested()) {
        throw TRunCancelled{};
      }
    }
  }

  void WalkAllFields() {
    for (TFieldWalk &walk : walks_) {
      walk.histogram.Clear();
      walk.storage.Clear();
    }
    const std::int64_t recordCount = table_.RecordCount();
    std::int64_t done = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      for (TFieldWalk &walk : walks_) {
        AddValue(walk);
      }
      Step(++done, recordCount);
    }
    report_.Progress(done, std::max(done, recordCount));
  }

  void BeginField(TFieldWalk &walk) {
    report_.AddLogLine(" working on " + walk.name);
    report_.AddSeries(std::to_string(report_.ItemCount()) + " " + fullPath_ + " " + walk.name, walk.name);
  }

  void WalkField(TFieldWalk &walk) {
    walk.histogram.Clear();
    walk.storage.Clear();
    const std::int64_t recordCount = table_.RecordCount();
    std::int64_t done = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      AddValue(walk);
      Step(++done, recordCount);
    }
    report_.Progress(done, std::max(done, recordCount));
  }

  void EndField(const TFieldWalk &walk, std::int32_t blockBytes) {
    const THistogramFieldSummary summary = walk.histogram.Summary();
    report_.FieldSummary(summary);
    report_.StorageSummary(walk.storage.Figures(), walk.storage.WhatIf());
    walk.histogram.AddBars(blockBytes, report_);
    report_.AddLogLine("Average BLOB size is " + std::to_string(summary.average));
    report_.AddLogLine("Largest BLOB size is " + std::to_string(summary.largest));
  }

  void EndRun(std::int32_t blockBytes) {
    std::vector<const TBlobStorageCounter *> counters;
    for (const TFieldWalk &walk : walks_) {
      counters.push_back(&walk.storage);
    }
    report_.WhatIf(TableWhatIf(counters, blockBytes));
    report_.AddLogLine(" All Done! ");
  }

  TNEXORATable &table_;
  const std::string &fullPath_;
  THistogramReport &report_;
  // Never moved once filled: each holds its counters.
  std::vector<TFieldWalk> walks_;
};

void CloseQuietly(TNEXORATable &table) {
  try {
    table.Close();
  } catch (...) {
  }
}

} // namespace

std::string FullTablePath(const std::string &path) {
  if (path.empty()) {
    return path;
  }
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return std::filesystem::absolute(slashed).lexically_normal().string();
}

THistogramRunEnd RunHistogram(TNEXORATable &table, const std::string &path, THistogramReport &report,
                              TWalkMode mode) {
  const std::string fullPath = FullTablePath(path);
  try {
    table.SetTableName(fullPath);
    table.Open();
    THistogramWalk(table, fullPath, report).Run(mode);
    table.Close();
    return THistogramRunEnd::Done;
  } catch (const TRunCancelled &) {
    try {
      report.AddLogLine(CancelledLogLine);
    } catch (...) {
      CloseQuietly(table);
      throw;
    }
    table.Close();
    return THistogramRunEnd::Cancelled;
  } catch (...) {
    // The run's own error is the one to pass on; the table is left closed either way.
    CloseQuietly(table);
    throw;
  }
}

} // namespace nexora
