#pragma once

#include "cli/verify_state.h"

namespace nexora::cli {

// The record pass of a verification, on a table whose data file passed its structure
// check: every physical record is read once; a live one must carry a record ID from 1 to
// the header's last record ID that no other record carries, its stored record hash, and a
// value in every required field; the deleted ones must form the free chain from the
// header's head, without loops, and hold no live record; the header's record count and
// last auto-increment value must agree with the records. Fills the state's Live and
// RecordIDs. Engine errors while reading are reported and end the pass: false then, and
// the passes after it cannot run.
bool VerifyRecords(TVerifyState &state);

} // namespace nexora::cli
