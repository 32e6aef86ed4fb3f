/*
 * Keeps the rule that runs neither overlap nor touch. Each operation takes the run just before
 * upper_bound(n) as the only one that can hold n. It then extends, merges, re-keys, trims or
 * splits runs.
 */
#include "support/number_runs.h"

#include <iterator>

namespace nexora {

bool TNumberRuns::Contains(std::int64_t n) const {
  auto after = runs_.upper_bound(n);
  return after != runs_.begin() && std::prev(after)->second >= n;
}

bool TNumberRuns::Insert(std::int64_t n) {
  auto after = runs_.upper_bound(n);
  if (after != runs_.begin()) {
    auto run = std::prev(after);
    if (run->second >= n) {
      return false;
    }
    // With runs 1-3 and 5-7, inserting 4 extends 1-3 to 1-4, then absorbs 5-7 to give 1-7.
    if (run->second == n - 1) {
      run->second = n;
      // The run now touches the next one: they become one.
      if (after != runs_.end() && after->first == n + 1) {
        run->second = after->second;
        runs_.erase(after);
      }
      return true;
    }
  }
  // n lies just before the next run, so that run is re-keyed to start at n, because a map key
  // cannot change in place.
  if (after != runs_.end() && after->first == n + 1) {
    const std::int64_t last = after->second;
    runs_.erase(after);
    runs_.emplace(n, last);
    return true;
  }
  runs_.emplace_hint(after, n, n);
  return true;
}

bool TNumberRuns::Erase(std::int64_t n) {
  auto after = runs_.upper_bound(n);
  if (after == runs_.begin()) {
    return false;
  }
  auto run = std::prev(after);
  const std::int64_t first = run->first;
  const std::int64_t last = run->second;
  if (last < n) {
    return false;
  }
  // Erasing 5 from run 3-8 trims it to 3-4 and adds 6-8; erasing an end only trims.
  if (first == n) {
    runs_.erase(run);
  } else {
    run->second = n - 1;
  }
  if (last > n) {
    runs_.emplace_hint(after, n + 1, last);
  }
  return true;
}

} // namespace nexora
