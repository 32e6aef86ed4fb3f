#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/utf8_text.h"

namespace nexora::cli {

// Base64 for byte values in JSON. Pure functions; any thread.

std::string Base64Encode(const std::vector<std::uint8_t> &bytes);
// Nothing unless the text is standard base64 with correct padding.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

} // namespace nexora::cli
