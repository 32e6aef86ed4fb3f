/*
 * Builds the runs document with nlohmann's ordered_json, so keys come out in insertion order
 * rather than sorted. RunJson assembles each run from SeriesJson, StorageJson and WhatIfJson, and
 * missing optionals become JSON null through OrNull, the figure lambda or explicit checks.
 * WriteRunsJson wraps all runs under "runs" and dumps them with two-space indentation.
 */
#include "tool/run_json.h"

#include <nlohmann/json.hpp>

namespace nexora {

namespace {

using TJson = nlohmann::ordered_json;

template <typename T> TJson OrNull(const std::optional<T> &value) { return value ? TJson(*value) : TJson(nullptr); }

TJson StorageJson(const TBlobStorageFigures &figures) {
  return {{"values", figures.values},
          {"storedBytes", figures.storedBytes},
          {"expandedBytes", figures.expandedBytes},
          {"blocks", figures.blocks},
          {"fileBytes", figures.fileBytes},
          {"headerBytes", figures.headerBytes},
          {"tailBytes", figures.tailBytes},
          {"p50", figures.p50},
          {"p90", figures.p90},
          {"p99", figures.p99}};
}

TJson WhatIfJson(const std::optional<TTableWhatIf> &whatIf) {
  if (!whatIf) {
    return nullptr;
  }
  TJson rows = TJson::array();
  for (const TWhatIfRow &row : whatIf->rows) {
    rows.push_back({{"blockSize", row.blockSize},
                    {"blocks", row.blocks},
                    {"fileBytes", row.fileBytes},
                    {"averageChain", row.averageChain}});
  }
  return rows;
}

TJson SeriesJson(const TSeriesRecord &series) {
  TJson json = {{"item", series.item}, {"field", series.field}};
  // figure takes a pointer to a summary member and yields that member's value, or null for each of
  // the four figures when the walk gave no summary.
  const auto figure = [&](auto member) { return series.summary ? TJson((*series.summary).*member) : TJson(nullptr); };
  json["nonEmpty"] = figure(&THistogramFieldSummary::nonEmpty);
  json["sum"] = figure(&THistogramFieldSummary::sum);
  json["average"] = figure(&THistogramFieldSummary::average);
  json["largest"] = figure(&THistogramFieldSummary::largest);
  TJson bars = TJson::array();
  for (const TBarRecord &bar : series.bars) {
    bars.push_back({{"label", bar.label}, {"count", bar.count}, {"colour", ColourText(bar.colour)}});
  }
  json["bars"] = std::move(bars);
  json["storage"] = series.storage ? StorageJson(*series.storage) : TJson(nullptr);
  return json;
}

TJson RunJson(const TRunRecord &run) {
  TJson json = {{"file", run.file}, {"blobBlockBytes", OrNull(run.blobBlockBytes)}, {"log", run.log}};
  TJson series = TJson::array();
  for (const TSeriesRecord &one : run.series) {
    series.push_back(SeriesJson(one));
  }
  json["series"] = std::move(series);
  // The error object is built with code before message, and ordered_json keeps that order in the
  // output.
  json["error"] = run.error ? TJson{{"code", run.error->code}, {"message", run.error->message}} : TJson(nullptr);
  json["cancelled"] = run.cancelled;
  json["whatIf"] = WhatIfJson(run.whatIf);
  // suggestedBlockSize reads the same optional as whatIf, so the two are either both null or both
  // set.
  json["suggestedBlockSize"] = run.whatIf ? TJson(run.whatIf->suggestedBlockSize) : TJson(nullptr);
  return json;
}

} // namespace

void WriteRunsJson(const std::vector<TRunRecord> &runs, std::ostream &out) {
  TJson list = TJson::array();
  for (const TRunRecord &run : runs) {
    list.push_back(RunJson(run));
  }
  const TJson document = {{"runs", std::move(list)}};
  // The replace handler turns each invalid UTF-8 byte into U+FFFD instead of throwing during the
  // dump, and ensure_ascii false leaves valid non-ASCII text unescaped.
  out << document.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

} // namespace nexora
