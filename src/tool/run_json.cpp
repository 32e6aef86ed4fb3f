#include "tool/run_json.h"

#include <nlohmann/json.hpp>

namespace nexora {

namespace {

using TJson = nlohmann::ordered_json;

template <typename T> TJson OrNull(const std::optional<T> &value) { return value ? TJson(*value) : TJson(nullptr); }

TJson SeriesJson(const TSeriesRecord &series) {
  TJson json = {{"item", series.item}, {"field", series.field}};
  const auto figure = [&](auto member) {
    return series.summary ? TJson((*series.summary).*member) : TJson(nullptr);
  };
  json["nonEmpty"] = figure(&THistogramFieldSummary::nonEmpty);
  json["sum"] = figure(&THistogramFieldSummary::sum);
  json["average"] = figure(&THistogramFieldSummary::average);
  json["largest"] = figure(&THistogramFieldSummary::largest);
  TJson bars = TJson::array();
  for (const TBarRecord &bar : series.bars) {
    bars.push_back({{"label", bar.label}, {"count", bar.count}, {"colour", ColourText(bar.colour)}});
  }
  json["bars"] = std::move(bars);
  return json;
}

TJson RunJson(const TRunRecord &run) {
  TJson json = {{"file", run.file}, {"blobBlockBytes", OrNull(run.blobBlockBytes)}, {"log", run.log}};
  TJson series = TJson::array();
  for (const TSeriesRecord &one : run.series) {
    series.push_back(SeriesJson(one));
  }
  json["series"] = std::move(series);
  json["error"] = run.error ? TJson{{"code", run.error->code}, {"message", run.error->message}} : TJson(nullptr);
  return json;
}

} // namespace

void WriteRunsJson(const std::vector<TRunRecord> &runs, std::ostream &out) {
  TJson list = TJson::array();
  for (const TRunRecord &run : runs) {
    list.push_back(RunJson(run));
  }
  const TJson document = {{"runs", std::move(list)}};
  out << document.dump(2, ' ', false, TJson::error_handler_t::replace) << '\n';
}

} // namespace nexora
