#pragma once

#include <array>

#include "storage/index/index_file.h"

namespace nexora {

// One index page pinned in its file's cache, given back when the holder goes (also when
// an error unwinds).
using TPinnedPage = TPin<TPage>;

// The pages of a key path, root first, each pinned while the tree is being changed.
using TPathPins = std::array<TPinnedPage, MaxTreeDepth>;

} // namespace nexora
