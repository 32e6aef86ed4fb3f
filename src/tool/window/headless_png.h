#pragma once

#include <ostream>

#include "tool/tool_options.h"

namespace nexora {

// The headless run with a PNG: runs the options' files as RunHeadless does, drawing every
// series into a histogram chart set up as the window's, and writes that chart to the
// options' PNG path at their width and height. Requires a QApplication (any platform,
// offscreen will do). Returns RunHeadless's status, or 1 when the PNG cannot be written
// (the reason on err).
int RunHeadlessWithPng(const TToolOptions &options, std::ostream &out, std::ostream &err);

} // namespace nexora
