#include "tool/headless_run.h"

#include <exception>
#include <optional>

#include "components/nexora_session.h"
#include "components/nexora_table.h"
#include "engine/engine_error.h"
#include "platform/os/utf8_text.h"
#include "tool/histogram_run.h"
#include "tool/report_fan_out.h"
#include "tool/run_csv.h"
#include "tool/run_json.h"
#include "tool/run_record.h"

namespace nexora {

namespace {

void AddPasswords(const std::vector<std::string> &passwords) {
  if (passwords.empty()) {
    return;
  }
  TNEXORASession &session = DefaultSession();
  session.Open();
  for (const std::string &password : passwords) {
    session.AddPassword(Utf8ToWindows1252(password).value_or(password));
  }
}

void WriteLog(const TRunRecord &run, std::ostream &out) {
  for (const std::string &line : run.log) {
    out << line << '\n';
  }
}

} // namespace

int RunHeadless(const TToolOptions &options, std::ostream &out, std::ostream &err, THistogramReport *also) {
  AddPasswords(options.passwords);
  TNEXORATable table;
  table.SetName("NEXORATable1");
  TRunRecorder recorder;
  std::optional<TReportFanOut> fanOut;
  if (also != nullptr) {
    fanOut.emplace(recorder, *also);
  }
  THistogramReport &report = fanOut ? static_cast<THistogramReport &>(*fanOut) : recorder;

  int status = 0;
  for (const std::string &file : options.files) {
    recorder.BeginRun(FullTablePath(file));
    try {
      RunHistogram(table, file, report);
    } catch (const std::exception &error) {
      recorder.EndRun(TRunError{.code = ErrorCodeOf(error), .message = error.what()});
      err << error.what() << '\n';
      status = 1;
    }
    if (options.output == TToolOptions::TOutput::Log) {
      WriteLog(recorder.Runs().back(), out);
    }
  }
  if (options.output == TToolOptions::TOutput::Json) {
    WriteRunsJson(recorder.Runs(), out);
  } else if (options.output == TToolOptions::TOutput::Csv && options.whatIf) {
    WriteWhatIfCsv(recorder.Runs(), out);
  } else if (options.output == TToolOptions::TOutput::Csv) {
    WriteRunsCsv(recorder.Runs(), out);
  }
  return status;
}

} // namespace nexora
