/*
 * Sets a legend's entries in rows and draws them. Entries turns the words into a list and LayOut
 * gives each entry its place; LegendHeight and DrawLegend both go through these two, so the height
 * measured is the height drawn as long as font, width and style are the same. The legend's notes
 * are not read here.
 */
#include "ui/plot/PlotLegend.h"

#include "ui/plot/PlotColours.h"
#include "ui/plot/PlotPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <vector>

namespace {

// One entry of the legend: a sample of how its curve is drawn and its words.
struct LegendEntry {
  // Words is text alone, without a sample before it.
  enum Kind { Ideal, Built, Band, Words } kind;
  QString text;
};

std::vector<LegendEntry> Entries(const PlotLegend &legend) {
  std::vector<LegendEntry> out = {{LegendEntry::Ideal, legend.ideal},
                                  {LegendEntry::Built, legend.built}};
  // Only the band's first line gets the sample; an empty list adds no entry.
  for (int i = 0; i < legend.band.size(); ++i)
    out.push_back({i == 0 ? LegendEntry::Band : LegendEntry::Words, legend.band[i]});
  return out;
}

double EntryWidth(const LegendEntry &e, const QFontMetricsF &fm, const LegendStyle &style) {
  return (e.kind == LegendEntry::Words ? 0 : style.sampleWidth + style.textGap) +
         fm.horizontalAdvance(e.text);
}

// The origin of each entry relative to the first row's top left.
std::vector<QPointF> LayOut(const std::vector<LegendEntry> &entries, const QFontMetricsF &fm,
                            double width, const LegendStyle &style, double &height) {
  std::vector<QPointF> at;
  double x = 0, y = 0;
  for (const LegendEntry &e : entries) {
    const double w = EntryWidth(e, fm, style);
    // The test on x keeps an entry wider than `width` on the row it starts instead of leaving an
    // empty row above it. With width 200, entries 90 wide and a gap of 16, the second spans 106 to
    // 196 and fits; the third would start at 212 and wraps.
    if (x > 0 && x + w > width) {
      x = 0;
      y += fm.height() + 2;
    }
    at.emplace_back(x, y);
    x += w + style.entryGap;
  }
  // y is the top of the last row, so two rows take twice the font height plus the 2 pixels between
  // them.
  height = entries.empty() ? 0 : y + fm.height();
  return at;
}

} // namespace

double LegendHeight(const PlotLegend &legend, const QFontMetricsF &fm, double width,
                    const LegendStyle &style) {
  double height = 0;
  LayOut(Entries(legend), fm, width, style, height);
  return height;
}

void DrawLegend(const PlotPainter &p, const PlotLegend &legend, QPointF topLeft, double width,
                const PlotColours &c, const LegendStyle &style) {
  QPainter &painter = p.painter();
  const QFontMetricsF fm(painter.font());
  const auto entries = Entries(legend);
  double height = 0;
  const auto at = LayOut(entries, fm, width, style, height);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry &e = entries[i];
    const QPointF origin = topLeft + at[i];
    // Snapped for the built curve's width; the ideal sample shares this height.
    const double mid = p.snap(origin.y() + fm.height() / 2, p.lineWidth(2));
    const QLineF sample(QPointF(origin.x(), mid), QPointF(origin.x() + style.sampleWidth, mid));
    double textX = origin.x() + style.sampleWidth + style.textGap;
    switch (e.kind) {
    case LegendEntry::Ideal:
      painter.setPen(p.pen(c.ideal, 1.5, Qt::DashLine));
      painter.drawLine(sample);
      break;
    case LegendEntry::Built:
      painter.setPen(p.pen(c.built, 2));
      painter.drawLine(sample);
      break;
    case LegendEntry::Band:
      // The fill goes first so that the built curve's line stays visible over it.
      painter.fillRect(QRectF(origin.x(), origin.y() + 2, style.sampleWidth, fm.height() - 4),
                       c.band);
      painter.setPen(p.pen(c.built, 2));
      painter.drawLine(sample);
      break;
    case LegendEntry::Words:
      textX = origin.x();
      break;
    }
    painter.setPen(c.text);
    // drawText takes the baseline, hence the ascent below the row's top.
    painter.drawText(QPointF(textX, origin.y() + fm.ascent()), e.text);
  }
}
