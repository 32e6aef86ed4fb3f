#pragma once

#include "verify/verify_pass.h"

namespace nexora {

// The index pass of a verification, after the record pass, on an index file whose
// definitions held: every tree index (slots 0 to the secondary count) is walked from its
// root: page kinds, depth, the chains of each level, subtree counts and first keys of
// branch entries, keys in order (IndexTrees, naming the index and the page); each leaf
// entry must point to a live record whose fields give that very key, each live record
// must be listed exactly once (IndexEntries, naming the index and the record). The text
// index must hold exactly the keys of the words of its fields (TextIndex). Every page
// belongs to one tree, the text parameters or the free list, which runs from its head
// without loops (IndexFreeList). An engine error ends one index's check, reported with
// the index and its code.
void VerifyIndexes(TVerifyPass &pass);

} // namespace nexora
