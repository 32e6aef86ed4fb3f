#pragma once

#include <cstdint>
#include <map>

namespace nexora {

// A set of integers kept as runs of consecutive numbers, so that a set of many adjacent
// numbers (the records a large transaction holds) costs one entry per run instead of one
// per number.
//
// Threads: one thread at a time; no member takes a lock. Raises only std::bad_alloc.
class TNumberRuns {
public:
  // Whether n was added (false when it was already in the set).
  bool Insert(std::int64_t n);
  // Whether n was removed (false when it was not in the set).
  bool Erase(std::int64_t n);
  bool Contains(std::int64_t n) const;
  bool Empty() const { return runs_.empty(); }
  // The smallest number in the set; requires a non-empty set.
  std::int64_t First() const { return runs_.begin()->first; }

private:
  // First -> last number of each run; runs neither overlap nor touch.
  std::map<std::int64_t, std::int64_t> runs_;
};

} // namespace nexora
