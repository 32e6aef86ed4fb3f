#pragma once

#include <stdexcept>
#include <string>

#include "cli/field_json.h"
#include "tables/table_definition.h"

namespace nexora::cli {

// A command line or input file the tool cannot use (exit status 2).
class EUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The definition a schema describes (see the tool's help for its members); omitted members
// take the defaults of table creation. The schema's texts are UTF-8; every text the table
// keeps (names, the names an index or the text index lists, descriptions, min, max, default)
// goes into the definition as Windows-1252 bytes. Raises EUsageError naming what is wrong,
// among it a text the code page cannot hold (with the text and where it stands), a text
// longer than its place in the table holds (names 60 characters, descriptions, min, max and
// default 100) and a min, max or default longer than its field holds (each with the limit).
TTableDefinition SchemaToDefinition(const TJson &schema);

// The header values, fields and indexes (slot 31 included) of an open table.
TJson TableInfo(TDataCursor &cursor);

} // namespace nexora::cli
