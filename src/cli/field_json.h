#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "cursor/data_cursor.h"

namespace nexora::cli {

using TJson = nlohmann::ordered_json;

// A field's value in a record image as JSON: null; strings (Windows-1252 shown as UTF-8) for
// string, fixed-char, GUID, wide-string and memo fields; numbers, true/false; BCD as a
// decimal string; dates "YYYY-MM-DD", times "HH:MM:SS.mmm", date-times
// "YYYY-MM-DDTHH:MM:SS.mmm"; {"base64": ...} for bytes, variable bytes, BLOB and graphic
// values. BLOB values are read through the cursor.
TJson FieldToJson(TDataCursor &cursor, std::int16_t number, std::span<const std::uint8_t> image);

// Stores a JSON value into field `number` of an image in the same forms (a BLOB field also
// takes a plain string); BLOB values are opened for writing on the image and written when
// the record is posted. Returns an error text when the value does not fit the field.
std::optional<std::string> JsonToField(TDataCursor &cursor, std::int16_t number, std::span<std::uint8_t> image,
                                       const TJson &value);

} // namespace nexora::cli
