/*
 * Keeps the key list sorted with the layout's CompareKeys so that Find can binary-search it with
 * lower_bound. Assign sorts the keys and records the index, and Clear drops both.
 */
#include "cursor/key_list.h"

#include <algorithm>

namespace nexora {

void TKeyList::Assign(std::uint8_t index, const TKeyLayout &layout, std::vector<std::vector<std::uint8_t>> keys) {
  keys_ = std::move(keys);
  std::sort(keys_.begin(), keys_.end(), [&](const auto &a, const auto &b) {
    return CompareKeys(layout, a.data(), b.data(), layout.KeyLength) < 0;
  });
  index_ = index;
}

void TKeyList::Clear() {
  keys_.clear();
  index_.reset();
}

TKeyList::TFound TKeyList::Find(const TKeyLayout &layout, const std::uint8_t *key) const {
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), key, [&](const auto &entry, const std::uint8_t *k) {
    return CompareKeys(layout, entry.data(), k, layout.KeyLength) < 0;
  });
  const bool pastEnd = at == keys_.end();
  // E.g. keys 10, 20, 30: key 20 gives Position 1, Exact; key 25 gives Position 2, not exact; key
  // 40 gives Position 2 (the last entry) with PastEnd, so Position stays below Size().
  return TFound{.Position = static_cast<std::int32_t>((pastEnd ? keys_.end() - 1 : at) - keys_.begin()),
                .Exact = !pastEnd && CompareKeys(layout, at->data(), key, layout.KeyLength) == 0,
                .PastEnd = pastEnd};
}

} // namespace nexora
