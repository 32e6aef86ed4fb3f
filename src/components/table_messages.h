/*
 * Fixed message texts raised by the dataset components; those that contain %s take one name, such
 * as a field, an index or a list of fields.
 */
#pragma once

namespace nexora {

// The fixed messages of the engine's dataset components (those of the engine, session and
// database components are in component_messages.h).
inline constexpr const char *SMissingTableName = "Missing table name";
// Used when a table handle cannot be created.
inline constexpr const char *SCreateTableHandle = "Error creating table handle";
inline constexpr const char *STableNotEditing = "Table is not in edit or insert mode";
// %s takes the name of the field missing from the current index.
inline constexpr const char *SFieldNotInIndex = "Field '%s' is not in the current index";
inline constexpr const char *SFieldCannotBeModified = "Field '%s' cannot be modified";
// %s takes the list of fields for which no index matches.
inline constexpr const char *SNoIndexForFields = "No index for fields '%s'";
inline constexpr const char *SIndexNotFound = "Index '%s' not found";
inline constexpr const char *SInvalidFieldValue = "Invalid value for field '%s'";
// Raised for a field number outside the dataset's fields.
inline constexpr const char *SFieldIndexOutOfRange = "Field index out of range";
inline constexpr const char *SCannotAccessIndexField = "Cannot access index field '%s'";
inline constexpr const char *SFilterExpressionsUnsupported = "Filter expressions are not supported";
inline constexpr const char *SNoLocateFields = "No fields specified for locate";
inline constexpr const char *STooManyLocateFields = "Too many fields for locate";
// Raised when the number of key values given differs from the number of key fields.
inline constexpr const char *SLocateValueCount = "Number of key values does not match the key fields";
// %s takes the name of the BLOB field, which locate and lookup cannot compare.
inline constexpr const char *SBlobFieldInLocate = "Blob field '%s' not allowed in locate or lookup";

} // namespace nexora
