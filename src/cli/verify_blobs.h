#pragma once

#include "cli/verify_state.h"

namespace nexora::cli {

// The BLOB pass of a verification, after the record pass: every BLOB value of every live
// record is followed along its chain with the BLOB file's verification rules; each block
// belongs to one chain only, the free list runs from its head without loops through
// blocks of no chain, and every block is either in a chain or free. Compressed values
// must expand. Does nothing for a table without BLOB fields.
void VerifyBlobs(TVerifyState &state);

} // namespace nexora::cli
