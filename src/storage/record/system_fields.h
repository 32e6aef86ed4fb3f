#pragma once

#include "storage/record/field_def.h"

namespace nexora {

// The in-memory definitions of the two system fields every record carries without a
// definition in the file: -1 "RecordID" (type 6, 4 bytes at record offset 5) and -2
// "RecordHash" (type 9 subtype 100, 16 bytes at offset 9). Built once; any thread.
const TFieldDef &RecordIDFieldDef();
const TFieldDef &RecordHashFieldDef();

} // namespace nexora
