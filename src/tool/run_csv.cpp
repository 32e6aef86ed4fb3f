/*
 * Turns recorded runs into the two CSV forms: WriteRunsCsv walks each run's series bars, and
 * WriteWhatIfCsv walks each series' what-if rows and then the table's. Both track whether a run
 * wrote any row, so a cancelled run without one still gets a placeholder row. CsvField quotes
 * texts, and CancelledText fills the last column of every row.
 */
#include "tool/run_csv.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace nexora {

namespace {

std::string CsvField(std::string_view text) {
  // A field needs quoting only when it holds a comma, quote or line end; for example a"b becomes
  // "a""b" inside outer quotes.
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
  // %.6g keeps six significant digits, so 1.234567 prints as 1.23457; 32 bytes hold any such
  // double.
  std::snprintf(text, sizeof text, "%.6g", chain);
  return text;
}

// The last column of the rows of a run.
char CancelledText(const TRunRecord &run) { return run.cancelled ? '1' : '0'; }

void WriteWhatIfRow(const TRunRecord &run, const std::string &field, const TWhatIfRow &row,
                    const std::string &suggested, std::ostream &out) {
  out << CsvField(run.file) << ',' << CsvField(field) << ',' << row.blockSize << ',' << row.blocks << ','
      << row.fileBytes << ',' << ChainText(row.averageChain) << ',' << suggested << ',' << CancelledText(run) << '\n';
}

// The row of a cancelled run that gave no row of its own: its file, empty columns up to
// the last, and 1 there.
void WriteCancelledRunRow(const TRunRecord &run, std::size_t columns, std::ostream &out) {
  // columns - 1 commas separate the file from the final 1; with the eight what-if columns that is
  // seven commas.
  out << CsvField(run.file) << std::string(columns - 1, ',') << CancelledText(run) << '\n';
}

constexpr std::size_t BarColumns = 6;
constexpr std::size_t WhatIfColumns = 8;

} // namespace

void WriteWhatIfCsv(const std::vector<TRunRecord> &runs, std::ostream &out) {
  out << "file,field,blockSize,blocks,fileBytes,averageChain,suggested,cancelled\n";
  for (const TRunRecord &run : runs) {
    bool wrote = false;
    for (const TSeriesRecord &series : run.series) {
      for (const TWhatIfRow &row : series.whatIf) {
        WriteWhatIfRow(run, series.field, row, "", out);
        wrote = true;
      }
    }
    if (run.whatIf) {
      for (const TWhatIfRow &row : run.whatIf->rows) {
        // The table's row for the suggested block size gets 1 and its other rows 0, while the
        // per-field rows above got an empty suggested column.
        WriteWhatIfRow(run, "", row, row.blockSize == run.whatIf->suggestedBlockSize ? "1" : "0", out);
        wrote = true;
      }
    }
    if (run.cancelled && !wrote) {
      WriteCancelledRunRow(run, WhatIfColumns, out);
    }
  }
}

void WriteRunsCsv(const std::vector<TRunRecord> &runs, std::ostream &out) {
  out << "item,field,label,count,colour,cancelled\n";
  for (const TRunRecord &run : runs) {
    bool wrote = false;
    for (const TSeriesRecord &series : run.series) {
      for (const TBarRecord &bar : series.bars) {
        out << CsvField(series.item) << ',' << CsvField(series.field) << ',' << CsvField(bar.label) << ',' << bar.count
            << ',' << ColourText(bar.colour) << ',' << CancelledText(run) << '\n';
        wrote = true;
      }
    }
    if (run.cancelled && !wrote) {
      WriteCancelledRunRow(run, BarColumns, out);
    }
  }
}

} // namespace nexora
