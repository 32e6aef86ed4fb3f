#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/blob_storage.h"

namespace nexora {

// The four bar colours, as RGB values: a size at or below the field's average is green
// (below the BLOB block size) or lime (not below); above the average red or purple.
enum class TBarColour : std::uint32_t {
  Green = 0x008000,
  Lime = 0x00FF00,
  Red = 0xFF0000,
  Purple = 0x800080,
};

// The figures of one BLOB field at the end of its walk.
struct THistogramFieldSummary {
  std::int32_t nonEmpty = 0;
  std::int64_t sum = 0;
  std::int32_t average = 0;
  std::int32_t largest = 0;
};

// Where a histogram run reports what it builds: the window, the command line and the
// tests implement it. Calls come in the run's order on the thread that runs it; a series
// is always the one most recently added. Texts are UTF-8: field names come converted from
// the table's Windows-1252.
class THistogramReport {
public:
  virtual ~THistogramReport() = default;

  // The table has opened; its BLOB block size, which the bar colours are measured against.
  // Nothing by default.
  virtual void TableOpened(std::int32_t /*blobBlockBytes*/) {}

  // Appends one line to the log, exactly as given (leading and trailing spaces kept).
  virtual void AddLogLine(const std::string &line) = 0;
  // The number of check-list items so far: the next series' item number.
  virtual std::size_t ItemCount() const = 0;
  // Adds a series for the BLOB field and its checked item with the given text.
  virtual void AddSeries(const std::string &itemText, const std::string &fieldName) = 0;
  // Adds a bar to the last series: its count, its label (the size in decimal) and colour.
  virtual void AddBar(std::int32_t count, const std::string &label, TBarColour colour) = 0;
  // The last series' figures, once its walk has ended (before its bars are added).
  virtual void FieldSummary(const THistogramFieldSummary &summary) = 0;
  // How far the walk of the current field is: records done of all. Called every few
  // records so that a window can show it and keep its events flowing.
  virtual void Progress(std::int64_t recordsDone, std::int64_t recordCount) = 0;
  // The last series' storage figures at the table's block size, right after its
  // FieldSummary. Nothing by default.
  // With them, the field's what-if: its blocks, bytes and chains at each block size.
  virtual void StorageSummary(const TBlobStorageFigures & /*figures*/, const std::vector<TWhatIfRow> & /*whatIf*/) {}
  // The table's what-if over all its BLOB fields and the suggested block size, once the
  // last field's walk has ended (before " All Done! "); not when an error or a cancel
  // ended the run. Nothing by default.
  virtual void WhatIf(const TTableWhatIf & /*whatIf*/) {}
  // Whether the run is to stop: asked after each progress report. Never by default.
  virtual bool CancelRequested() { return false; }
};

} // namespace nexora
