#include "tool/terminal_progress.h"

#include "tool/tool_options.h"

namespace nexora {

namespace {

// Back to the line's start, and the erasure of the rest of the line.
constexpr const char *LineStart = "\r";
constexpr const char *EraseToEnd = "\033[K";

} // namespace

void TTerminalProgress::BeginFile(const std::string &file) {
  file_ = file;
  lastDone_ = 0;
  lastPercent_ = -1;
}

void TTerminalProgress::EndFile() {
  if (shown_) {
    terminal_ << LineStart << EraseToEnd << std::flush;
    shown_ = false;
  }
}

void TTerminalProgress::Progress(std::int64_t recordsDone, std::int64_t recordCount) {
  const std::int64_t percent = recordCount > 0 ? recordsDone * 100 / recordCount : 100;
  // A walk of the next field starts from the first record again.
  const bool newWalk = recordsDone < lastDone_;
  lastDone_ = recordsDone;
  if (percent == lastPercent_ && !newWalk) {
    return;
  }
  lastPercent_ = percent;
  terminal_ << LineStart << ToolProgramName << ": " << file_ << ": " << recordsDone << " of " << recordCount
            << " records" << EraseToEnd << std::flush;
  shown_ = true;
}

} // namespace nexora
