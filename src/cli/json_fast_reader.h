#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "cli/json_value.h"

namespace nexora::cli {

// Reads one JSON document with a fast SIMD parser, building the value through TJsonBuilder,
// but only where the value is exactly what ReadJson builds: a text that parser refuses, or
// one ReadJson may read otherwise or refuse (a name given twice in one object, a BOM, an
// integer -0), gives nothing, and ReadJson is to read it. Owns the parser's buffers,
// reused from one document to the next; raises only std::bad_alloc; one thread at a time.
class TFastJsonReader {
public:
  TFastJsonReader();
  ~TFastJsonReader();
  TFastJsonReader(const TFastJsonReader &) = delete;
  TFastJsonReader &operator=(const TFastJsonReader &) = delete;

  // The value of the text, or nothing when ReadJson is to read it.
  std::optional<TJson> TryRead(std::string_view text);

private:
  class TState;
  std::unique_ptr<TState> state_;
};

} // namespace nexora::cli
