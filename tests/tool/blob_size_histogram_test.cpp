// The size counters with sizes no real table gives: negative ones and sums past 32 bits.
#include <gtest/gtest.h>

#include "tool/blob_size_histogram.h"
#include "tool/blob_table_fixture.h"

namespace nexora {
namespace {

using namespace testing;

TEST(BlobSizeHistogram, NegativeSizesAndHugeSumsOutsideTheTablesRange) {
  struct TCase {
    std::string Name;
    std::vector<std::int32_t> Sizes;
    THistogramFieldSummary Summary;
    std::vector<TExpectedBar> Bars;
  };
  // A negative size stays out of the summary and counts only in the bar labelled 10240. The huge
  // sizes sum to 4,000,000,001, past 32 bits, and the average truncates to 1,333,333,333, with no
  // bars expected.
  const std::vector<TCase> cases = {
      {"a negative size counts in the overflow bar only", {-5, 8}, {1, 8, 8, 8},
       {{"8", 1, TBarColour::Green}, {"10240", 1, TBarColour::Purple}}},
      {"sums past 32 bits", {2'000'000'000, 2'000'000'000, 1}, {3, 4'000'000'001, 1'333'333'333, 2'000'000'000}, {}},
  };
  TBlobSizeHistogram histogram;
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Name);
    // Clear lets one histogram serve every case without counts carrying over.
    histogram.Clear();
    for (const std::int32_t size : test.Sizes) {
      histogram.Add(size);
    }
    const THistogramFieldSummary summary = histogram.Summary();
    EXPECT_EQ(summary.nonEmpty, test.Summary.nonEmpty);
    EXPECT_EQ(summary.sum, test.Summary.sum);
    EXPECT_EQ(summary.average, test.Summary.average);
    EXPECT_EQ(summary.largest, test.Summary.largest);
    // Each case uses a fresh recorder with one series for AddBars to fill.
    TRunRecorder recorder;
    recorder.BeginRun("t");
    recorder.AddSeries("0 t F", "F");
    histogram.AddBars(64, recorder);
    EXPECT_EQ(BarsOf(recorder.Runs()[0].series[0]), test.Bars);
  }
}

} // namespace
} // namespace nexora
