#pragma once

#include <cstdint>
#include <vector>

#include "tool/histogram_report.h"

namespace nexora {

// The size counters of one BLOB field's walk: 10241 of them, one per size 0 to 10238 and
// the overflow counter 10240 for a negative size or one of 10239 bytes or more (counter
// 10239 is never counted), with the count, sum and largest of the non-empty sizes. Owns
// its counters; raises nothing but std::bad_alloc. One thread at a time.
class TBlobSizeHistogram {
public:
  static constexpr std::int32_t LargestCountedSize = 10238;
  static constexpr std::int32_t OverflowBucket = 10240;

  TBlobSizeHistogram();

  // All counters and figures back to zero, for the next field.
  void Clear();
  void Add(std::int32_t size);
  // The figures so far; the average is the sum over the non-empty count, truncated, and 0
  // when every size was 0.
  THistogramFieldSummary Summary() const;
  // Adds a bar for every counter above 0 to the report's last series, in size order:
  // at or below the average green when the size is below blockBytes, else lime; above it
  // red or purple. Nothing when the average is OverflowBucket or more.
  void AddBars(std::int32_t blockBytes, THistogramReport &report) const;

private:
  std::vector<std::int32_t> counts_;
  std::int32_t nonEmpty_ = 0;
  std::int64_t sum_ = 0;
  std::int32_t largest_ = 0;
};

} // namespace nexora
