#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/number_runs.h"

namespace nexora {
namespace {

// Random inserts and erases over a small range, so that runs form, touch, merge and
// split all the time, checked against a plain set after every step.
TEST(NumberRuns, BehavesAsASetOfNumbers) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> number(-20, 60);
  TNumberRuns runs;
  std::set<std::int64_t> model;
  for (int step = 0; step < 20000; ++step) {
    const std::int64_t n = number(random);
    if (random() % 3 != 0) {
      ASSERT_EQ(runs.Insert(n), model.insert(n).second) << "step " << step;
    } else {
      ASSERT_EQ(runs.Erase(n), model.erase(n) > 0) << "step " << step;
    }
    ASSERT_EQ(runs.Empty(), model.empty());
    if (!model.empty()) {
      ASSERT_EQ(runs.First(), *model.begin());
    }
    const bool wholeRange = step % 97 == 0;
    for (std::int64_t probe = wholeRange ? -25 : n - 2; probe <= (wholeRange ? 65 : n + 2); ++probe) {
      ASSERT_EQ(runs.Contains(probe), model.contains(probe)) << "step " << step << " probe " << probe;
    }
  }
}

} // namespace
} // namespace nexora
