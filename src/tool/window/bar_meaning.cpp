/*
 * Turns a bar's colour into the two facts it encodes: whether its size is at or below the average,
 * and whether it is below the block size. From those facts it builds the colour key's text and a
 * bar's multi-line tooltip. MeaningOf is the single mapping both texts rest on. The tooltip also
 * reads the series' title, label, count and optional measures.
 */
#include "tool/window/bar_meaning.h"

#include <stdexcept>

#include "tool/blob_size_histogram.h"

namespace nexora {

namespace {

// A figure in brackets after a meaning's words, when it is known.
QString WithFigure(const QString &words, const std::optional<std::int32_t> &figure) {
  // Without a figure the words stand bare; with an average of 300 they read "above the average
  // (300)".
  return figure ? words + QStringLiteral(" (%1)").arg(*figure) : words;
}

QString SizeText(const QString &label) {
  // The overflow bar's label is OverflowBucket written as a number, so its sizes are spelled out
  // from LargestCountedSize + 1 instead.
  if (label == QString::number(TBlobSizeHistogram::OverflowBucket)) {
    return QStringLiteral("%1 bytes or more, or negative").arg(TBlobSizeHistogram::LargestCountedSize + 1);
  }
  return label + QStringLiteral(" bytes");
}

} // namespace

TColourMeaning MeaningOf(TBarColour colour) {
  switch (colour) {
  case TBarColour::Green:
    return {.atOrBelowAverage = true, .belowBlockSize = true};
  case TBarColour::Lime:
    return {.atOrBelowAverage = true, .belowBlockSize = false};
  case TBarColour::Red:
    return {.atOrBelowAverage = false, .belowBlockSize = true};
  case TBarColour::Purple:
    return {.atOrBelowAverage = false, .belowBlockSize = false};
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  throw std::invalid_argument("not a bar colour");
}

QString KeyText(TBarColour colour) {
  const TColourMeaning meaning = MeaningOf(colour);
  return QString::fromUtf8(meaning.atOrBelowAverage ? "≤ average" : "> average") + QStringLiteral(", ") +
         QString::fromUtf8(meaning.belowBlockSize ? "< block size" : "≥ block size");
}

QString BarTipText(const THistogramSeries &series, int position) {
  const TColourMeaning meaning = MeaningOf(series.Colour(position));
  const std::optional<TBarMeasures> &measures = series.Measures();
  // Reads the chosen member through a pointer-to-member, or gives nothing when the series has no
  // measures yet.
  const auto figure = [&](std::int32_t TBarMeasures::*member) {
    return measures ? std::optional<std::int32_t>((*measures).*member) : std::nullopt;
  };
  const QStringList lines = {
      series.Title(),
      QStringLiteral("Size: ") + SizeText(series.Label(position)),
      QStringLiteral("Count: %1").arg(series.Count(position)),
      WithFigure(meaning.atOrBelowAverage ? QStringLiteral("at or below the average")
                                          : QStringLiteral("above the average"),
                 figure(&TBarMeasures::average)),
      WithFigure(meaning.belowBlockSize ? QStringLiteral("below the block size")
                                        : QStringLiteral("not below the block size"),
                 figure(&TBarMeasures::blockBytes)),
  };
  return lines.join(QLatin1Char('\n'));
}

} // namespace nexora
