/*
 * Removes a filter by shared-pointer identity, erasing its first match. A record is accepted only
 * when every filter accepts it, so an empty set accepts everything.
 */
#include "cursor/filter_set.h"

#include <algorithm>

namespace nexora {

void TFilterSet::Remove(const std::shared_ptr<TCursorFilter> &filter) {
  filters_.erase(std::find(filters_.begin(), filters_.end(), filter));
}

bool TFilterSet::Accepts(const TDataCursor &cursor, std::span<const std::uint8_t> image) const {
  return std::all_of(filters_.begin(), filters_.end(),
                     [&](const auto &filter) { return filter->Accepts(cursor, image); });
}

} // namespace nexora
