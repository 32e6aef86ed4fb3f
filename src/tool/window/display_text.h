#pragma once

#include <string>

#include <QString>

namespace nexora {

// A report's text for the screen. Paths arrive in UTF-8 and field names in the table's
// code page (Windows-1252), sometimes in one line: a text that is valid UTF-8 is read as
// UTF-8, any other as Windows-1252.
QString DisplayText(const std::string &text);

} // namespace nexora
