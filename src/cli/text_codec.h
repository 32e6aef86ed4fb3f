#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/unicode_text.h"

namespace nexora::cli {

// Base64 for byte values in JSON. Pure functions; any thread.

// Appends the standard base64 of the bytes, padded with '='.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string &out);
// Nothing unless the text is standard base64 with correct padding ('=' only at the end of
// the last group of four, at most two); bits below the last byte are not checked.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

} // namespace nexora::cli
