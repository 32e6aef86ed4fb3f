#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dataset/data_types.h"

namespace nexora {

// Conversions between the alternatives of Variant as the fields of a data type read and
// write them. A value that cannot become the asked form raises EDatabaseError naming the
// field (fieldName). A null converts to "", 0, 0.0, false and day 0; to a field's native
// form it stays null. Pure functions; any thread.
//
// Wide strings become UTF-8 and back through platform/os/unicode_text.h, where every text of
// the system changes its encoding (ICU). The dataset framework builds on that layer for this
// alone: a converter handed in by each user would be the same function everywhere, and the
// conversions belong to the fields, not to the engine's components above.
std::string VariantToString(const Variant &value, TFieldDataType type);
std::int64_t VariantToInteger(const Variant &value, std::string_view fieldName);
double VariantToFloat(const Variant &value, std::string_view fieldName);
bool VariantToBoolean(const Variant &value, std::string_view fieldName);
TDateTime VariantToDateTime(const Variant &value, std::string_view fieldName);
// The value in the form a field of this type holds (texts for strings and memos, UTF-16 for
// wide strings, integers, booleans, doubles, decimals, date-times, bytes).
Variant VariantToNative(const Variant &value, TFieldDataType type, std::string_view fieldName);

} // namespace nexora
