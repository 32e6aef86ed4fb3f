#pragma once

#include <memory>
#include <span>
#include <vector>

#include "cursor/cursor_filter.h"

namespace nexora {

class TDataCursor;

// The filters of a cursor: a record is visible when every one of them accepts it. Holds
// the filters shared with whoever added them; used by the cursor's thread.
class TFilterSet {
public:
  void Add(std::shared_ptr<TCursorFilter> filter) { filters_.push_back(std::move(filter)); }
  // Removes that filter (one that was added).
  void Remove(const std::shared_ptr<TCursorFilter> &filter);
  void Clear() { filters_.clear(); }
  bool Empty() const { return filters_.empty(); }
  // Whether every filter accepts the live record image of the cursor's table; raises what
  // the filters raise.
  bool Accepts(const TDataCursor &cursor, std::span<const std::uint8_t> image) const;

private:
  std::vector<std::shared_ptr<TCursorFilter>> filters_;
};

} // namespace nexora
