#pragma once

#include <cstdint>
#include <string>

#include "support/records_bitmap.h"

namespace nexora {

// Where a transaction's changed buffers go when they no longer fit the cache: a private
// file without a name, in the directory of the table file it stands for, that shadows
// that file's buffer area (buffer n at (n - 1) * buffer size). It is nobody else's to see
// and vanishes with its descriptor, so spilled changes never become visible or durable
// before the transaction writes them to the table's file.
//
// Owns its descriptor and the set of spilled buffer numbers. Created empty; the system
// file is made at the first Write. Used by the thread that owns the table. Write and Read
// return false when the system refuses them (errno set) and leave the set as it was; the
// caller raises the table's transfer error.
class TSpillFile {
public:
  // directory: where the file is made; bufferSize: the shadowed file's buffer size.
  TSpillFile(std::string directory, std::int32_t bufferSize);
  ~TSpillFile();
  TSpillFile(const TSpillFile &) = delete;
  TSpillFile &operator=(const TSpillFile &) = delete;

  // Stores the images of count consecutive buffers from first on.
  bool Write(std::int32_t first, std::int32_t count, const std::uint8_t *images);
  // Reads back the images of count consecutive buffers from first on, all spilled.
  bool Read(std::int32_t first, std::int32_t count, std::uint8_t *images) const;
  bool Contains(std::int32_t n) const { return spilled_.Test(n); }
  // Bits are only ever set, and Clear empties the set: any size means a spilled buffer.
  bool Empty() const { return spilled_.Size() == 0; }
  // The first spilled buffer after n; 0 when there is none.
  std::int32_t NextAfter(std::int32_t n) const { return spilled_.FindNext(n); }
  // The last spilled buffer before n; 0 when there is none.
  std::int32_t PriorBefore(std::int32_t n) const { return spilled_.FindPrior(n); }
  // Forgets every spilled buffer and gives the space back.
  void Clear();

private:
  std::string directory_;
  std::int32_t bufferSize_;
  int fd_ = -1;
  TRecordsBitmap spilled_;
};

} // namespace nexora
