#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace nexora {

// The block numbers one chain walk has passed, so that a chain returning to any of them is
// found. Most chains are short: the first numbers are kept in place, the rest in a hash
// set, which allocates only when a chain grows past them. Used by one walk at a time.
class TChainBlocks {
public:
  // Adds n; false when the walk had passed it already.
  bool Insert(std::int32_t n) {
    const auto inPlaceEnd = inPlace_.begin() + static_cast<std::ptrdiff_t>(inPlaceCount_);
    if (std::find(inPlace_.begin(), inPlaceEnd, n) != inPlaceEnd) {
      return false;
    }
    if (inPlaceCount_ < inPlace_.size()) {
      inPlace_[inPlaceCount_++] = n;
      return true;
    }
    return more_.insert(n).second;
  }

private:
  static constexpr std::size_t InPlaceBlocks = 16;

  std::array<std::int32_t, InPlaceBlocks> inPlace_{};
  std::size_t inPlaceCount_ = 0;
  std::unordered_set<std::int32_t> more_;
};

} // namespace nexora
