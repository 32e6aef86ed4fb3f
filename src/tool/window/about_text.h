#pragma once

#include <QString>

namespace nexora {

// The text of the window's About box: the tool's and the engine's versions, and the
// libraries the program is built on with their versions and licences. Rich text.
QString AboutText();

} // namespace nexora
