#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace nexora {

class TBufferIO;
template <typename TBufferType> class TBufferCache;

// One cached buffer of a table file: a record, an index page or a BLOB block, held in
// its in-memory form. Owned by its file's cache; pinned while a caller holds a TPin to it
// (a pinned buffer is never evicted) and dirty while its content differs from the file.
// The cache calls the load, store and clear functions of the buffer's own type, which
// may hide these. Used by the thread that owns the table.
class TBuffer {
public:
  // Sizes the content to payloadSize bytes, the file's payload; io reaches the table's
  // cipher and the format's errors, and must outlive the buffer.
  TBuffer(TBufferIO &io, std::int32_t payloadSize);
  TBuffer(const TBuffer &) = delete;
  TBuffer &operator=(const TBuffer &) = delete;

  // Copies content in from the start and marks the buffer dirty.
  void SetData(const void *data, std::int32_t length);
  // Copies content out from the start.
  void GetData(void *data, std::int32_t length) const;
  // Zeroes the content, not dirty. Pages use the index number for their key geometry.
  void Clear(std::int32_t indexNumber);
  // File image (the file's buffer size in bytes) into the content; not dirty. Sets the
  // whole content: the cache does not clear a buffer it is about to load.
  void LoadImage(const std::uint8_t *image);
  // Content into a file image; not dirty.
  void StoreImage(std::uint8_t *image);
  bool SameData(const void *data, std::int32_t length) const;

  TBufferIO &Owner() const { return io_; }
  std::int32_t Number() const { return number_; }
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  std::uint16_t PinCount() const { return pinCount_; }
  std::uint8_t *Data() { return data_.get(); }
  const std::uint8_t *Data() const { return data_.get(); }
  std::int32_t DataSize() const { return dataSize_; }

protected:
  ~TBuffer() = default;
  void SetDirty(bool dirty) { dirty_ = dirty; }

private:
  template <typename TBufferType> friend class TBufferCache;

  TBufferIO &io_;
  bool dirty_ = false;
  std::uint16_t pinCount_ = 0;
  std::int32_t number_ = 0;
  struct TFree {
    void operator()(std::uint8_t *bytes) const { std::free(bytes); }
  };
  // Cache-line aligned, so that reads straight into it copy whole lines.
  std::unique_ptr<std::uint8_t[], TFree> data_;
  std::int32_t dataSize_;
};

// A buffer of a given type with its links in its cache's most-recently-used list, so that
// the cache hands out buffers of that type (TRecord : TCachedBuffer<TRecord>).
template <typename TBufferType> class TCachedBuffer : public TBuffer {
public:
  using TBuffer::TBuffer;

protected:
  ~TCachedBuffer() = default;

private:
  friend class TBufferCache<TBufferType>;

  TBufferType *newer_ = nullptr;
  TBufferType *older_ = nullptr;
};

} // namespace nexora
