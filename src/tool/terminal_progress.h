#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "tool/histogram_report.h"

namespace nexora {

// Shows how far each file's walk is on a terminal, on one line rewritten in place:
// "\r<program>: <file>: <done> of <count> records\033[K", written when the whole percent
// changes (and when a new walk starts), and cleared ("\r\033[K") when the file ends, so
// that the next line, an error's or the shell's, starts on an empty line. Takes no part in
// the rest of the report (ItemCount is 0, CancelRequested false).
//
// Owns nothing; the stream must outlive it. Raises what the stream raises. The thread of
// the run.
class TTerminalProgress : public THistogramReport {
public:
  explicit TTerminalProgress(std::ostream &terminal) : terminal_(terminal) {}

  // The file whose walk follows, as the user gave it.
  void BeginFile(const std::string &file);
  // Clears the line when anything was shown on it.
  void EndFile();

  void Progress(std::int64_t recordsDone, std::int64_t recordCount) override;
  void AddLogLine(const std::string &) override {}
  std::size_t ItemCount() const override { return 0; }
  void AddSeries(const std::string &, const std::string &) override {}
  void AddBar(std::int32_t, const std::string &, TBarColour) override {}
  void FieldSummary(const THistogramFieldSummary &) override {}

private:
  std::ostream &terminal_;
  std::string file_;
  bool shown_ = false;
  std::int64_t lastDone_ = 0;
  std::int64_t lastPercent_ = -1;
};

} // namespace nexora
