#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace nexora::testing {

// length bytes of noise, the same for the same seed: values that do not compress.
inline std::vector<std::uint8_t> RandomBytes(std::size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(length);
  for (auto &b : bytes) {
    b = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

} // namespace nexora::testing
