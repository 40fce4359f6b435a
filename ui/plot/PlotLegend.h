#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

class PlotPainter;
class QFontMetricsF;
struct PlotColours;

// What the legend says, in the window's words.
struct PlotLegend {
  QString ideal;
  QString built;
  // The band's line, and under it the share of builds that oscillate;
  // or why there is no band; empty while it is still being computed.
  QStringList band;
  // Figures read off the curves (the step's overshoot and settling).
  QStringList notes;
};

// How the entries are set: a sample of each curve's line `sampleWidth`
// long, its words `textGap` after it, `entryGap` between entries.
struct LegendStyle {
  double sampleWidth = 22;
  double textGap = 6;
  double entryGap = 16;
};

// The entries left to right, a new row where the next would not fit in
// `width`: the height of the rows, and drawing them from `topLeft`.
double LegendHeight(const PlotLegend &legend, const QFontMetricsF &fm, double width,
                    const LegendStyle &style = {});
void DrawLegend(const PlotPainter &p, const PlotLegend &legend, QPointF topLeft, double width,
                const PlotColours &c, const LegendStyle &style = {});
