#pragma once

#include <string>

#include <QString>

namespace nexora {

// A text for the screen. Report texts arrive in UTF-8; an engine error's message may carry
// a table's or field's name in the table's code page (Windows-1252): a text that is valid
// UTF-8 is read as UTF-8, any other as Windows-1252.
QString DisplayText(const std::string &text);

} // namespace nexora
