#pragma once

#include <string>
#include <string_view>
#include <exception>

#include "support/database_error.h"

namespace nexora {

// The framework's fixed messages.
inline constexpr const char *SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char *SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char *SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char *SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char *SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char *SFieldNotFound = "Field '%s' not found";
inline constexpr const char *SRecordNotFound = "Record not found";
inline constexpr const char *SCircularDataLink = "Circular data links are not allowed";
inline constexpr const char *SNotBlobField = "Field '%s' is not a BLOB field";
inline constexpr const char *SInvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr const char *SInvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr const char *SInvalidBoolValue = "'%s' is not a valid boolean value";
inline constexpr const char *SFieldTypeMismatch = "Field '%s' cannot be read or written as %s";
inline constexpr const char *SFieldRequired = "Field '%s' must have a value";
inline constexpr const char *SFieldNotCalculable = "Field '%s' cannot be calculated";

inline constexpr const char *SOperationAborted = "Operation aborted";

// The silent failure: an operation that a handler chose to abort ends with it, and
// programs drop it without a report.
class EAbort : public std::exception {
public:
  const char *what() const noexcept override { return SOperationAborted; }
};

// The message with its one "%s" replaced by the argument.
std::string FormatDataSetMessage(std::string_view format, std::string_view argument);

// Raises EDatabaseError with "componentName: " in front of the message when the name is
// not empty.
[[noreturn]] void DatabaseError(const std::string &message, const std::string &componentName = {});

} // namespace nexora
