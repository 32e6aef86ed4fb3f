#pragma once

#include <QString>

#include "tool/histogram_report.h"
#include "tool/window/histogram_series.h"

namespace nexora {

// What a bar's colour says of its size.
struct TColourMeaning {
  bool atOrBelowAverage;
  bool belowBlockSize;
};

// The meaning of one of BarColours; throws std::invalid_argument for any other value.
TColourMeaning MeaningOf(TBarColour colour);

// The colour key's short text for a colour, such as "≤ average, < block size".
QString KeyText(TBarColour colour);

// The tooltip of the series' bar at a position, one fact a line: the series' title, the
// size in bytes the label stands for (the overflow bar's sizes in words), the count, and
// what its colour says against the series' measures ("above the average (N)", "below the
// block size (B)"; without measures, the same words without the figures). Throws
// std::out_of_range for a position without a bar.
QString BarTipText(const THistogramSeries &series, int position);

} // namespace nexora
