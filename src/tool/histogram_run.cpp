#include "tool/histogram_run.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "components/nexora_table.h"
#include "platform/os/unicode_text.h"
#include "tables/table_file_name.h"
#include "tool/blob_size_histogram.h"

namespace nexora {

namespace {

// How many records pass between two progress reports (and cancel questions).
constexpr std::int64_t ProgressInterval = 1024;

// Raised inside a walk when the report asks to stop; never leaves RunHistogram.
struct TRunCancelled {};

// One BLOB field's walk: its name as the log shows it and its counters.
struct TFieldWalk {
  TFieldWalk(const TField &field, std::int32_t blockBytes)
      : name(Windows1252ToUtf8(field.FieldName())), storage(blockBytes) {}

  std::string name;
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
    for (std::size_t i = 0; i < table_.FieldCount(); ++i) {
      TField &field = table_.Fields(i);
      if (field.IsBlob()) {
        walks_.emplace_back(field, blockBytes);
        fields_.push_back(&field);
        // A compressed field's stored size differs from its expanded one and is asked apart.
        compressed_.push_back(field.FieldNo() > 0 && table_.EngineFieldDef(field).CompressionLevel() != 0);
      }
    }
    if (mode == TWalkMode::OnePass && walks_.size() > 1) {
      bool walked = false;
      try {
        WalkAllFields();
        walked = true;
      } catch (const std::exception &) {
        // The per-field walks below report what a walk field by field reports up to the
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
    for (std::size_t k = 0; k < walks_.size(); ++k) {
      BeginField(walks_[k]);
      WalkField(k);
      EndField(walks_[k], blockBytes);
    }
    EndRun(blockBytes);
  }

private:
  // The values of walks [first, first + count) in the current record: each one's expanded
  // size, as a read stream of the field would give it, without a stream's open and close
  // per value; and, for a compressed field, its stored size from the chain's first block.
  void AddValues(std::size_t first, std::size_t count) {
    for (std::size_t k = first; k < first + count; ++k) {
      const std::int32_t size = table_.BlobSize(*fields_[k]);
      const std::int32_t stored = compressed_[k] && size > 0 ? table_.BlobStoredSize(*fields_[k]) : size;
      walks_[k].histogram.Add(size);
      walks_[k].storage.Add(size, stored);
    }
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
      AddValues(0, walks_.size());
      Step(++done, recordCount);
    }
    report_.Progress(done, std::max(done, recordCount));
  }

  void BeginField(TFieldWalk &walk) {
    report_.AddLogLine(" working on " + walk.name);
    report_.AddSeries(std::to_string(report_.ItemCount()) + " " + fullPath_ + " " + walk.name, walk.name);
  }

  void WalkField(std::size_t k) {
    walks_[k].histogram.Clear();
    walks_[k].storage.Clear();
    const std::int64_t recordCount = table_.RecordCount();
    std::int64_t done = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      AddValues(k, 1);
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
  // Per walk: its field and whether the field is compressed.
  std::vector<const TField *> fields_;
  std::vector<bool> compressed_;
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
  return std::filesystem::absolute(SlashedPath(path)).lexically_normal().string();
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
