#include "tool/run_csv.h"

#include <cstdio>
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

std::string ChainText(double chain) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", chain);
  return text;
}

void WriteWhatIfRow(const std::string &file, const std::string &field, const TWhatIfRow &row,
                    const std::string &suggested, std::ostream &out) {
  out << CsvField(file) << ',' << CsvField(field) << ',' << row.blockSize << ',' << row.blocks << ','
      << row.fileBytes << ',' << ChainText(row.averageChain) << ',' << suggested << '\n';
}

} // namespace

void WriteWhatIfCsv(const std::vector<TRunRecord> &runs, std::ostream &out) {
  out << "file,field,blockSize,blocks,fileBytes,averageChain,suggested\n";
  for (const TRunRecord &run : runs) {
    for (const TSeriesRecord &series : run.series) {
      for (const TWhatIfRow &row : series.whatIf) {
        WriteWhatIfRow(run.file, series.field, row, "", out);
      }
    }
    if (run.whatIf) {
      for (const TWhatIfRow &row : run.whatIf->rows) {
        WriteWhatIfRow(run.file, "", row, row.blockSize == run.whatIf->suggestedBlockSize ? "1" : "0", out);
      }
    }
  }
}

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
