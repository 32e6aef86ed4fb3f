#include "tool/run_csv.h"

#include <string>
#include <string_view>

namespace nexora {

namespace {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + '"';
}

} // namespace

void WriteRunsCsv(const std::vector<TRunRecord> &runs, std::ostream &out) {
  out << "item,field,label,count,colour\n";
  for (const TRunRecord &run : runs) {
    for (const TSeriesRecord &series : run.series) {
      for (const TBarRecord &bar : series.bars) {
        out << CsvField(series.item) << ',' << CsvField(series.field) << ',' << CsvField(bar.label) << ','
            << bar.count << ',' << ColourText(bar.colour) << '\n';
      }
    }
  }
}

} // namespace nexora
