#pragma once

#include "verify/verify_pass.h"

namespace nexora {

// The BLOB pass of a verification, after the record pass, on a BLOB file whose structure
// held: every BLOB value of every live record is followed along its chain with the BLOB
// file's verification rules, and compressed values must expand (BlobChains, naming the
// record, the field and the block); each block belongs to one chain only, the free list
// runs from its head without loops through blocks of no chain, and every block is either
// in a chain or free (BlobFreeList). An engine error ends the pass, reported with its code.
// Does nothing for a table without BLOB fields.
void VerifyBlobs(TVerifyPass &pass);

} // namespace nexora
