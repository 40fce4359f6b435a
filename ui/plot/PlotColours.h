#pragma once

#include <QColor>

class QPalette;

// The colours of a plot, from the palette it is drawn in. Every line and
// every text keeps a contrast of at least 3:1 against the background: a
// palette colour that falls short is moved towards the text colour until
// it does.
struct PlotColours {
  QColor background;
  QColor text;
  QColor majorGrid;
  QColor minorGrid;
  QColor ideal;
  QColor built;
  QColor band; // translucent, for the fill under the lines
  QColor mark;
};
// The response window's plots, in the palette's base and text colours.
PlotColours PlotColoursOf(const QPalette &palette);
// The tooltip's picture, in the palette's tooltip colours: one grey for
// the whole grid, the marks in the text colour, no band.
PlotColours TooltipColoursOf(const QPalette &palette);
// The WCAG contrast ratio of two opaque colours (1 … 21).
double ContrastRatio(const QColor &a, const QColor &b);
