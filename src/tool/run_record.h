#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/histogram_report.h"

namespace nexora {

struct TBarRecord {
  std::int32_t count = 0;
  std::string label{};
  TBarColour colour = TBarColour::Green;
};

// One BLOB field's series; the summary is missing when the run ended during its walk.
struct TSeriesRecord {
  std::string item{};
  std::string field{};
  std::optional<THistogramFieldSummary> summary{};
  std::vector<TBarRecord> bars{};
  // Missing, like the summary, when the run ended during its walk.
  std::optional<TBlobStorageFigures> storage{};
  std::vector<TWhatIfRow> whatIf{};
};

// The error that ended a run: its engine code and its message.
struct TRunError {
  std::int32_t code = 0;
  std::string message{};
};

// What one run reported. blobBlockBytes is missing when the table never opened.
struct TRunRecord {
  std::string file{};
  std::optional<std::int32_t> blobBlockBytes{};
  std::vector<std::string> log{};
  std::vector<TSeriesRecord> series{};
  std::optional<TRunError> error{};
  // Missing unless every field's walk ended.
  std::optional<TTableWhatIf> whatIf{};
  bool cancelled = false;
};

// A report that keeps everything its runs report, run by run. Items are numbered on over
// all runs. Every report call needs a run begun by BeginRun, and AddBar and FieldSummary
// a series of it; otherwise they raise std::logic_error. One thread at a time.
class TRunRecorder : public THistogramReport {
public:
  // Starts the record of a run on the file (its full path).
  void BeginRun(const std::string &file);
  // Marks the current run as ended by the error; what it reported stays.
  void EndRun(const TRunError &error);
  // Marks the current run as cancelled.
  void CancelRun();
  const std::vector<TRunRecord> &Runs() const { return runs_; }

  void TableOpened(std::int32_t blobBlockBytes) override;
  void AddLogLine(const std::string &line) override;
  std::size_t ItemCount() const override { return itemCount_; }
  void AddSeries(const std::string &itemText, const std::string &fieldName) override;
  void AddBar(std::int32_t count, const std::string &label, TBarColour colour) override;
  void FieldSummary(const THistogramFieldSummary &summary) override;
  void Progress(std::int64_t, std::int64_t) override {}
  void StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) override;
  void WhatIf(const TTableWhatIf &whatIf) override;

private:
  TRunRecord &CurrentRun();
  TSeriesRecord &CurrentSeries();

  std::vector<TRunRecord> runs_;
  std::size_t itemCount_ = 0;
};

// The colour as its "#RRGGBB" text.
std::string ColourText(TBarColour colour);

} // namespace nexora
