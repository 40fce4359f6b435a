/*
 * Derives a plot's colours from a palette, the greys as mixes of its background and text colours.
 * PlotColoursOf passes the curve and mark colours through Legible, which tries mixes until
 * ContrastRatio, computed from Luminance, is high enough.
 */
#include "ui/plot/PlotColours.h"

#include "ui/common/ColourMix.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB transfer curve for each channel, then weights the channels by how bright they
// look. The weights add up to 1, so black gives 0 and white 1.
double Luminance(const QColor &c) {
  const auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The colour itself when it stands out from the background by 3:1, else
// the nearest mix towards the text colour that does.
QColor Legible(const QColor &colour, const QColor &background, const QColor &text) {
  // Steps of 5 percent; the text colour is the answer even when it falls short of 3:1 itself.
  for (int step = 0; step <= 20; ++step) {
    const QColor tried = Mix(colour, text, step / 20.0);
    if (ContrastRatio(tried, background) >= 3.0)
      return tried;
  }
  return text;
}

} // namespace

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero: white on
// black is 1.05 / 0.05 = 21.
double ContrastRatio(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PlotColours PlotColoursOf(const QPalette &palette) {
  PlotColours c;
  c.background = palette.color(QPalette::Base);
  c.text = palette.color(QPalette::Text);
  c.minorGrid = Mix(c.background, c.text, 0.12);
  c.majorGrid = Mix(c.background, c.text, 0.28);
  c.mark = Legible(Mix(c.background, c.text, 0.6), c.background, c.text);
  c.ideal = Legible(Mix(c.background, c.text, 0.72), c.background, c.text);
  c.built = Legible(palette.color(QPalette::Highlight), c.background, c.text);
  // A fill over a dark background needs more of the colour to show.
  c.band = c.built;
  // Only this copy turns translucent; c.built stays opaque for the line.
  c.band.setAlphaF(Luminance(c.background) < 0.2 ? 0.34 : 0.22);
  return c;
}

PlotColours TooltipColoursOf(const QPalette &palette) {
  PlotColours c;
  c.background = palette.color(QPalette::ToolTipBase);
  c.text = palette.color(QPalette::ToolTipText);
  c.majorGrid = c.minorGrid = Mix(c.background, c.text, 0.25);
  c.ideal = Mix(c.background, c.text, 0.55);
  c.built = palette.color(QPalette::Highlight);
  c.band = Qt::transparent;
  c.mark = c.text;
  return c;
}
