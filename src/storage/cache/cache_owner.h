#pragma once

#include <cstdint>

namespace nexora {

class TEngineFile;

// What a buffer cache needs from the table that owns its file. The table object
// implements it; the cache calls it from the thread that uses the table.
class TBufferCacheOwner {
public:
  virtual ~TBufferCacheOwner() = default;
  // The table's cipher context for the engine's buffer routines; null when the table
  // is not encrypted.
  virtual void *CryptoContext() const = 0;
  virtual bool InTransaction() const = 0;
  virtual bool OpenedExclusively() const = 0;
  // Whether the table has written anything since its last flush to disk, and marking it.
  virtual bool WrittenSinceFlush() const = 0;
  virtual void MarkWritten() = 0;
  // The session asks for every change to be flushed to disk at once.
  virtual bool ForceFlush() const = 0;
  // The session leaves change detection to the readers' own checks.
  virtual bool StrictChangeDetection() const = 0;
  // Asked on a cache miss of a request that checks for changes: whether another party
  // changed the table since it was last looked at (the reader then resynchronises and
  // asks again).
  virtual bool TableChanged() = 0;
  // Called before the file's bytes [offset, offset + length) are overwritten, and before
  // the file is cut at size: an owner that keeps a journal saves what will be lost there
  // and makes it durable first. A failure raises and the write does not happen. Owners
  // without a journal let the write go ahead.
  virtual void BeforeWrite(const TEngineFile & /*file*/, std::int64_t /*offset*/, std::int64_t /*length*/) {}
  virtual void BeforeTruncate(const TEngineFile & /*file*/, std::int64_t /*size*/) {}
};

} // namespace nexora
