#pragma once

#include <cstdint>

#include "tables/record_write.h"

namespace nexora {

class TDataCursor;

// A write of a cursor as the engine's trigger and error hooks see it: the record write and
// the cursor that writes, through which a hook above reaches the table, its directory and
// session. The cursor's write party makes one for each hook call; it holds references only
// and lives as long as that call. The cursor's thread.
class TCursorWrite final : public TRecordWrite {
public:
  TCursorWrite(TDataCursor &cursor, std::uint8_t *oldImage, std::uint8_t *newImage, std::int32_t recordNumber)
      : TRecordWrite(oldImage, newImage, recordNumber), cursor_(cursor) {}

  TDataCursor &Cursor() const { return cursor_; }

private:
  TDataCursor &cursor_;
};

} // namespace nexora
