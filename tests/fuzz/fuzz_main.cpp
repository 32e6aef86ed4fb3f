// One libFuzzer target: NEXORA_FUZZ_ENTRY names the entry of fuzz_entries.h it feeds.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  nexora::fuzz::NEXORA_FUZZ_ENTRY({data, size});
  return 0;
}
