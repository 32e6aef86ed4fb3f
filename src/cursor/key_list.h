#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/index/index_keys.h"

namespace nexora {

// The sorted keys, in one index's order, of the records a cursor's filters let through:
// the cursor moves along it instead of the index pages when few records pass. A plain
// value (a search copies it to give it back); used by the cursor's thread.
class TKeyList {
public:
  // Where a key would stand in the list.
  struct TFound {
    // The entry not less than the key, or the last entry when every entry is less.
    std::int32_t Position = 0;
    bool Exact = false;
    // Every entry is less than the key.
    bool PastEnd = false;
  };

  // The list of index `index`: the keys, sorted in the order of its layout.
  void Assign(std::uint8_t index, const TKeyLayout &layout, std::vector<std::vector<std::uint8_t>> keys);
  void Clear();
  // Whether the list was made for that index.
  bool For(std::uint8_t index) const { return index_ == index; }
  std::int32_t Size() const { return static_cast<std::int32_t>(keys_.size()); }
  const std::vector<std::uint8_t> &Key(std::int32_t position) const {
    return keys_[static_cast<std::size_t>(position)];
  }
  // The place of the key in a list of at least one entry, compared in the layout's order
  // (the layout the list was made with).
  TFound Find(const TKeyLayout &layout, const std::uint8_t *key) const;

private:
  std::vector<std::vector<std::uint8_t>> keys_;
  std::optional<std::uint8_t> index_;
};

} // namespace nexora
