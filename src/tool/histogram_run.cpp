#include "tool/histogram_run.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "components/nexora_table.h"
#include "platform/os/utf8_text.h"
#include "tool/blob_size_histogram.h"

namespace nexora {

namespace {

// How many records pass between two progress reports.
constexpr std::int64_t ProgressInterval = 1024;

// Walks every record for one BLOB field and adds its series, summary, bars and log lines.
void RunField(TNEXORATable &table, TField &field, const std::string &fullPath, std::int32_t blockBytes,
              TBlobSizeHistogram &histogram, THistogramReport &report) {
  histogram.Clear();
  const std::string name = Windows1252ToUtf8(field.FieldName());
  report.AddLogLine(" working on " + name);
  report.AddSeries(std::to_string(report.ItemCount()) + " " + fullPath + " " + name, name);

  const std::int64_t recordCount = table.RecordCount();
  std::int64_t done = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    const std::unique_ptr<TStream> stream = table.CreateBlobStream(field, bmRead);
    histogram.Add(static_cast<std::int32_t>(stream->Size()));
    if (++done % ProgressInterval == 0) {
      report.Progress(done, recordCount);
    }
  }
  report.Progress(done, std::max(done, recordCount));

  const THistogramFieldSummary summary = histogram.Summary();
  report.FieldSummary(summary);
  histogram.AddBars(blockBytes, report);
  report.AddLogLine("Average BLOB size is " + std::to_string(summary.average));
  report.AddLogLine("Largest BLOB size is " + std::to_string(summary.largest));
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

void RunHistogram(TNEXORATable &table, const std::string &path, THistogramReport &report) {
  const std::string fullPath = FullTablePath(path);
  TBlobSizeHistogram histogram;
  try {
    table.SetTableName(fullPath);
    table.Open();
    const std::int32_t blockBytes = table.BlobBlockBytes();
    report.TableOpened(blockBytes);
    report.AddLogLine(" Processing " + fullPath);
    for (std::size_t i = 0; i < table.FieldCount(); ++i) {
      TField &field = table.Fields(i);
      if (field.IsBlob()) {
        RunField(table, field, fullPath, blockBytes, histogram, report);
      }
    }
    report.AddLogLine(" All Done! ");
    table.Close();
  } catch (...) {
    // The run's own error is the one to pass on; the table is left closed either way.
    try {
      table.Close();
    } catch (...) {
    }
    throw;
  }
}

} // namespace nexora
