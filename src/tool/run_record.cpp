/*
 * Records report calls into runs_. BeginRun appends a run, and every later call writes into the
 * last run, or its last series, through CurrentRun and CurrentSeries, which raise std::logic_error
 * when none exists yet. Calls must therefore come in order: BeginRun, then AddSeries, then that
 * series' bars, summary and storage.
 */
#include "tool/run_record.h"

#include <cstdio>
#include <stdexcept>

namespace nexora {

void TRunRecorder::BeginRun(const std::string &file) { runs_.push_back(TRunRecord{.file = file}); }

void TRunRecorder::EndRun(const TRunError &error) { CurrentRun().error = error; }

void TRunRecorder::CancelRun() { CurrentRun().cancelled = true; }

void TRunRecorder::StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &whatIf) {
  TSeriesRecord &series = CurrentSeries();
  series.storage = figures;
  series.whatIf = whatIf;
}

void TRunRecorder::WhatIf(const TTableWhatIf &whatIf) { CurrentRun().whatIf = whatIf; }

void TRunRecorder::TableOpened(std::int32_t blobBlockBytes) { CurrentRun().blobBlockBytes = blobBlockBytes; }

void TRunRecorder::AddLogLine(const std::string &line) { CurrentRun().log.push_back(line); }

void TRunRecorder::AddSeries(const std::string &itemText, const std::string &fieldName) {
  CurrentRun().series.push_back(TSeriesRecord{.item = itemText, .field = fieldName});
  // BeginRun never resets itemCount_, so items keep counting across runs, and ItemCount reports
  // this total.
  ++itemCount_;
}

void TRunRecorder::AddBar(std::int32_t count, const std::string &label, TBarColour colour) {
  CurrentSeries().bars.push_back(TBarRecord{.count = count, .label = label, .colour = colour});
}

void TRunRecorder::FieldSummary(const THistogramFieldSummary &summary) { CurrentSeries().summary = summary; }

TRunRecord &TRunRecorder::CurrentRun() {
  if (runs_.empty()) {
    throw std::logic_error("a report call before any run began");
  }
  return runs_.back();
}

TSeriesRecord &TRunRecorder::CurrentSeries() {
  TRunRecord &run = CurrentRun();
  if (run.series.empty()) {
    throw std::logic_error("a series call before the run added a series");
  }
  return run.series.back();
}

std::string ColourText(TBarColour colour) {
  char text[8];
  // The colour's numeric value is printed as upper-case hex padded to six digits; eight bytes fit
  // the '#', six digits and the NUL.
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(colour));
  return text;
}

} // namespace nexora
