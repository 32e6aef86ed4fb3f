#pragma once

#include "cli/verify_state.h"

namespace nexora::cli {

// The index pass of a verification, after the record pass: every tree index (slots 0 to
// the secondary count) is walked from its root: page kinds, depth, the chains of each
// level, subtree counts and first keys of branch entries, keys in order; each leaf entry
// must point to a live record whose fields give that very key, each live record must be
// listed exactly once. The text index must hold exactly the keys of the words of its
// fields. Every page belongs to one tree, the text parameters or the free list, which
// runs from its head without loops.
void VerifyIndexes(TVerifyState &state);

} // namespace nexora::cli
