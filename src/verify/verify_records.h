#pragma once

#include "verify/verify_pass.h"

namespace nexora {

// The record pass of a verification, on a table whose data file passed its structure
// check: every physical record is read once; a live one must carry a record ID from 1 to
// the header's last record ID that no other record carries, its stored record hash, and a
// value in every required field (Records); the deleted ones must form the free chain from
// the header's head, without loops, and hold no live record (FreeRecordChain); the
// header's record count and last auto-increment value must agree with the records
// (HeaderCounts). Records the pass's live records. An engine error while reading is
// reported with its code and ends the pass: false then, and the passes after it cannot run.
bool VerifyRecords(TVerifyPass &pass);

} // namespace nexora
