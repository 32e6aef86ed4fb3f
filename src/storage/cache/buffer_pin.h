#pragma once

#include <utility>

namespace nexora {

template <typename TBufferType> class TBufferCache;

// A buffer of a cache held pinned: the cache does not evict it while the pin lives, and
// the pin gives it back when it goes (also when an error unwinds). Move-only: a moved-from
// pin is empty and gives back nothing, so each pin is given back exactly once. An empty
// pin (a request that found the table changed) holds no buffer. Made only by the cache;
// the cache must outlive its pins. A pin kept across FreeBuffers keeps its buffer, which
// then belongs to no cache entry and goes with the pin. Used by the thread that owns
// the table.
template <typename TBufferType> class TPin {
public:
  TPin() = default;
  TPin(TPin &&other) noexcept
      : cache_(std::exchange(other.cache_, nullptr)), buffer_(std::exchange(other.buffer_, nullptr)) {}
  TPin &operator=(TPin &&other) noexcept {
    if (this != &other) {
      Release();
      cache_ = std::exchange(other.cache_, nullptr);
      buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
  }
  TPin(const TPin &) = delete;
  TPin &operator=(const TPin &) = delete;
  ~TPin() { Release(); }

  TBufferType &operator*() const { return *buffer_; }
  TBufferType *operator->() const { return buffer_; }
  TBufferType *Get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

private:
  friend class TBufferCache<TBufferType>;

  TPin(TBufferCache<TBufferType> &cache, TBufferType *buffer) : cache_(&cache), buffer_(buffer) {}
  void Release() {
    if (buffer_ != nullptr) {
      cache_->Unpin(*buffer_);
      buffer_ = nullptr;
    }
  }

  TBufferCache<TBufferType> *cache_ = nullptr;
  TBufferType *buffer_ = nullptr;
};

} // namespace nexora
