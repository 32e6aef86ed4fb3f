/*
 * Counts BLOB sizes in one bucket per size from 0 to LargestCountedSize plus an overflow bucket,
 * keeps totals over non-empty sizes, and draws the buckets as coloured bars.
 */
#include "tool/blob_size_histogram.h"

#include <algorithm>
#include <string>

namespace nexora {

TBlobSizeHistogram::TBlobSizeHistogram() : counts_(OverflowBucket + 1, 0) {}

void TBlobSizeHistogram::Clear() {
  std::fill(counts_.begin(), counts_.end(), 0);
  nonEmpty_ = 0;
  sum_ = 0;
  largest_ = 0;
}

void TBlobSizeHistogram::Add(std::int32_t size) {
  // Negative and too-large sizes both land in the overflow bucket.
  const bool counted = size >= 0 && size <= LargestCountedSize;
  ++counts_[static_cast<std::size_t>(counted ? size : OverflowBucket)];
  // Zero sizes fill bucket 0 but stay out of the totals. For sizes 0, 10 and 20, nonEmpty is 2,
  // sum is 30 and the average is 15.
  if (size > 0) {
    largest_ = std::max(largest_, size);
    ++nonEmpty_;
    sum_ += size;
  }
}

THistogramFieldSummary TBlobSizeHistogram::Summary() const {
  const auto average = nonEmpty_ == 0 ? 0 : static_cast<std::int32_t>(sum_ / nonEmpty_);
  return THistogramFieldSummary{.nonEmpty = nonEmpty_, .sum = sum_, .average = average, .largest = largest_};
}

void TBlobSizeHistogram::AddBars(std::int32_t blockBytes, THistogramReport &report) const {
  const std::int32_t average = Summary().average;
  // When the average reaches the overflow bucket, no bars are drawn at all.
  if (average >= OverflowBucket) {
    return;
  }
  for (std::int32_t size = 0; size <= OverflowBucket; ++size) {
    const std::int32_t count = counts_[static_cast<std::size_t>(size)];
    if (count == 0) {
      continue;
    }
    const bool belowBlock = size < blockBytes;
    // Sizes at or below the average are Green when under one block and Lime otherwise; sizes above
    // it are Red under one block and Purple otherwise.
    const TBarColour colour = size <= average ? (belowBlock ? TBarColour::Green : TBarColour::Lime)
                                              : (belowBlock ? TBarColour::Red : TBarColour::Purple);
    report.AddBar(count, std::to_string(size), colour);
  }
}

} // namespace nexora
