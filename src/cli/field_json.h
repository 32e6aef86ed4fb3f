#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/json_value.h"
#include "cursor/data_cursor.h"

namespace nexora::cli {

// Appends a field's value in a record image as JSON text (json_output.h): null; strings
// (Windows-1252 shown as UTF-8) for string, fixed-char, GUID, wide-string and memo fields;
// numbers, true/false; BCD as a decimal string; dates "YYYY-MM-DD", times "HH:MM:SS.mmm",
// date-times "YYYY-MM-DDTHH:MM:SS.mmm"; {"base64": ...} for bytes, variable bytes, BLOB and
// graphic values. BLOB values are read through the cursor, which raises its errors.
void AppendFieldJson(TDataCursor &cursor, std::int16_t number, std::span<const std::uint8_t> image, std::string &out);

// A JSON value converted for a field: the bytes of a BLOB value (a memo's text as bytes),
// or the typed value of any other field.
using TJsonFieldValue = std::variant<TFieldValue, std::vector<std::uint8_t>>;
// Converts a JSON value in the forms above for the field; returns an error text when it
// does not fit (not yet checked: whether a number fits the field's range).
std::optional<std::string> JsonToValue(const TFieldDef &def, const TJson &value, TJsonFieldValue &result);
// The error text for a value the field refused to store.
std::string StoreRefusal(const TFieldDef &def, const TFieldValue &value, const std::string &refusal);

// Stores a JSON value into field `number` of an image in the same forms (a BLOB field also
// takes a plain string); BLOB values are opened for writing on the image and written when
// the record is posted. Returns an error text when the value does not fit the field.
std::optional<std::string> JsonToField(TDataCursor &cursor, std::int16_t number, std::span<std::uint8_t> image,
                                       const TJson &value);

} // namespace nexora::cli
