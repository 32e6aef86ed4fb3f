#pragma once

#include <cstdint>
#include <vector>

#include "storage/record/field_def.h"
#include "support/safe_object.h"

namespace nexora {

// How a BLOB value is opened.
enum class TBlobMode : std::uint8_t { Read = 1, ReadWrite = 2 };

// When a value that is not open yet is loaded: at the open, or (for reading only) at the
// first read, the open then learning only the value's size.
enum class TBlobLoad : std::uint8_t { AtOpen, OnFirstRead };

// One BLOB value a cursor holds open in memory: the whole value, loaded at open (or, opened
// for reading with TBlobLoad::OnFirstRead, only its size until the first read), with what
// is needed to write it back (the chain's first block and BLOB ID) and the record it belongs
// to. Owned by its cursor's open values (TBlobHandles); while it is open, the record image's slot holds
// its handle (a negative number unique in the cursor) instead of the first block number.
// Plain state; used by the thread of its cursor.
struct TBlobBuffer : TSafeObject {
  explicit TBlobBuffer(const TFieldDef &field) : Field(field) {}

  bool Modified = false;
  std::int32_t BlobID = 0;
  const TFieldDef &Field;
  std::int32_t FirstBlock = 0;
  std::int32_t RecordNumber = 0;
  std::vector<std::uint8_t> Value;
  TBlobMode Mode = TBlobMode::Read;
  std::int16_t OpenCount = 0;
  bool Temporary = false;
  std::int32_t Handle = 0;
  // False while only the size is known: Value is empty until the first read loads it.
  bool Loaded = true;
  std::int32_t UnloadedSize = 0;

  std::int32_t Size() const { return Loaded ? static_cast<std::int32_t>(Value.size()) : UnloadedSize; }
};

} // namespace nexora
