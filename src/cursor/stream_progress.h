#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cursor/record_stream.h"

namespace nexora {

// Reports percentages of a stream operation through a callback: a percentage is reported
// when it is at least the last one reported plus the step; Finish reports 100 unless that
// was the last. The callback must outlive it.
class TStreamProgress {
public:
  TStreamProgress(const TRecordStream::TProgressCallback &callback, int step) : callback_(callback), step_(step) {}
  void Report(std::int64_t done, std::int64_t total) {
    if (!callback_ || total <= 0) {
      return;
    }
    const auto percent = static_cast<int>(
        std::min<std::int64_t>(100, std::llround(static_cast<double>(done) / static_cast<double>(total) * 100.0)));
    if (percent >= last_ + step_) {
      last_ = percent;
      callback_(percent);
    }
  }
  void Finish() {
    if (callback_ && last_ != 100) {
      last_ = 100;
      callback_(100);
    }
  }

private:
  const TRecordStream::TProgressCallback &callback_;
  int step_;
  int last_ = 0;
};

} // namespace nexora
