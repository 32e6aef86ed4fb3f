/*
 * Runs the histogram over each file given on the command line without a window, then writes the
 * recorded runs in the chosen format. Every report call goes through TReportFanOut to the recorder
 * and, when present, to the caller's report and the terminal progress. The recorder also answers
 * cancel questions from the interrupt flag. Each file's run is begun on the recorder and ended by
 * RunHistogram or by the caught exception's code and message. The log is written as each run ends,
 * while JSON or CSV waits for the last run.
 */
#include "tool/headless_run.h"

#include <exception>
#include <optional>

#include "components/nexora_session.h"
#include "components/nexora_table.h"
#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "tool/histogram_run.h"
#include "tool/interrupt_signal.h"
#include "tool/report_fan_out.h"
#include "tool/run_csv.h"
#include "tool/run_json.h"
#include "tool/run_record.h"
#include "tool/terminal_progress.h"

namespace nexora {

namespace {

// The record of the headless runs, which also stops a run once Ctrl-C came.
class THeadlessRecorder : public TRunRecorder {
public:
  // Asked after each progress report, so Ctrl-C stops a walk within the next 1024 records.
  bool CancelRequested() override { return InterruptRequested(); }
};

void WriteLog(const TRunRecord &run, std::ostream &out) {
  for (const std::string &line : run.log) {
    out << line << '\n';
  }
}

void WriteOutput(const TToolOptions &options, const std::vector<TRunRecord> &runs, std::ostream &out) {
  // Log output was written run by run, so no branch writes it here.
  if (options.output == TToolOptions::TOutput::Json) {
    WriteRunsJson(runs, out);
  } else if (options.output == TToolOptions::TOutput::Csv && options.whatIf) {
    WriteWhatIfCsv(runs, out);
  } else if (options.output == TToolOptions::TOutput::Csv) {
    WriteRunsCsv(runs, out);
  }
}

} // namespace

void AddDefaultPasswords(const std::vector<std::string> &passwords) {
  if (passwords.empty()) {
    return;
  }
  TNEXORASession &session = DefaultSession();
  session.Open();
  for (const std::string &password : passwords) {
    // When the code page cannot hold the password, its UTF-8 bytes are added unchanged.
    session.AddPassword(Utf8ToWindows1252(password).value_or(password));
  }
}

int RunHeadless(const TToolOptions &options, std::ostream &out, std::ostream &err, THistogramReport *also) {
  AddDefaultPasswords(options.passwords);
  TNEXORATable table;
  table.SetName("NEXORATable1");
  THeadlessRecorder recorder;
  TTerminalProgress progress(err);
  std::vector<THistogramReport *> others;
  if (also != nullptr) {
    others.push_back(also);
  }
  if (options.progress) {
    others.push_back(&progress);
  }
  TReportFanOut report(recorder, others);

  bool failed = false;
  bool stopped = false;
  for (const std::string &file : options.files) {
    // Checked before each file, so an interrupt that comes between runs skips all remaining files.
    if (InterruptRequested()) {
      stopped = true;
      break;
    }
    progress.BeginFile(file);
    recorder.BeginRun(FullTablePath(file));
    std::optional<std::string> failure;
    try {
      if (RunHistogram(table, file, report) == THistogramRunEnd::Cancelled) {
        // A cancelled run is marked through CancelRun, not ended with an error.
        recorder.CancelRun();
        stopped = true;
      }
    } catch (const std::exception &error) {
      recorder.EndRun(TRunError{.code = ErrorCodeOf(error), .message = error.what()});
      failure = error.what();
    }
    progress.EndFile();
    if (failure) {
      err << ToolProgramName << ": " << file << ": " << *failure << '\n';
      failed = true;
    }
    if (options.output == TToolOptions::TOutput::Log) {
      // back() is the run begun just above, however it ended.
      WriteLog(recorder.Runs().back(), out);
    }
    if (stopped) {
      break;
    }
  }
  WriteOutput(options, recorder.Runs(), out);
  // An interrupt outranks any failed run: InterruptedStatus first, then 1, then 0.
  return stopped || InterruptRequested() ? InterruptedStatus : failed ? 1 : 0;
}

} // namespace nexora
