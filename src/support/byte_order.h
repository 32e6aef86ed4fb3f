#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace nexora {

// Little-endian access to byte images of stored formats, whatever the host order: the one
// place file images are read and written as integers, characters and doubles. T is a
// trivially copyable arithmetic type. Requires sizeof(T) bytes to be there; any thread.
template <typename T> T LoadLittleEndian(const std::uint8_t *bytes) {
  static_assert(std::is_arithmetic_v<T>);
  std::uint8_t ordered[sizeof(T)];
  std::memcpy(ordered, bytes, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
      std::swap(ordered[i], ordered[sizeof(T) - 1 - i]);
    }
  }
  T value;
  std::memcpy(&value, ordered, sizeof(T));
  return value;
}

template <typename T> void StoreLittleEndian(std::uint8_t *bytes, T value) {
  static_assert(std::is_arithmetic_v<T>);
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
      std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
  }
}

} // namespace nexora
