// Draws the committed image assets of VIMO: the Sallen-Key stage schematic
// shown in the main window, at 1x and at 2x for high-density screens, and the
// program icon at every size the desktop icon theme asks for, plus the same
// icon as SVG for the theme's scalable folder.
//
//   draw_assets OUTDIR
//       writes OUTDIR/schematic.png, OUTDIR/schematic@2x.png,
//       OUTDIR/icons/vimo-{16,22,24,32,48,64,128,256}.png and OUTDIR/icons/vimo.svg
//   draw_assets --check DIR [--out TMPDIR]
//       draws the same images and compares them pixel for pixel (the SVG byte
//       for byte) with the files in DIR; with --out they are first written to
//       TMPDIR and read back, so the PNG round trip is checked as well. Then
//       measures how the committed icons stand out from a dark and a white
//       panel. Exits non-zero on any difference or an icon below 3:1.
//
// Everything is painted with whole-pixel rectangles on an aliased QPainter and
// the labels come from the small bitmap fonts below, so the result depends on
// no system font, font rasteriser or anti-aliasing and is identical on every
// machine. That is what lets the committed PNGs be checked against this
// program in the test suite.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------
// Colours

constexpr QRgb kTransparent = qRgba(0, 0, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kFrame = qRgb(108, 108, 108);
constexpr QRgb kResistor = qRgb(229, 203, 76);
constexpr QRgb kBackgroundLeft = qRgb(152, 202, 253);
constexpr QRgb kBackgroundRight = qRgb(102, 103, 154);
constexpr QRgb kAmpLeft = qRgb(255, 54, 108);
constexpr QRgb kAmpTip = qRgb(254, 98, 197);

// The background gradient is cut into 100 bands: green and blue then fall by
// exactly one step per band, so no two bands round to the same colour and the
// palette holds no duplicates. With the amplifier's bands and the four flat
// colours the schematic stays well inside 166 palette entries.
constexpr int kBackgroundBands = 100;
constexpr int kMaxSchematicColours = 166;
constexpr int kIconColours = 16;

// Linear blend of two colours at step/(steps-1), rounded to whole channel
// values with integer arithmetic so the palette is the same everywhere.
QRgb blend(QRgb from, QRgb to, int step, int steps) {
  const int den = steps > 1 ? steps - 1 : 1;
  auto channel = [&](int a, int b) {
    const int num = a * (den - step) + b * step;
    return (2 * num + den) / (2 * den);
  };
  return qRgb(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)),
              channel(qBlue(from), qBlue(to)));
}

// ---------------------------------------------------------------------------
// A 5x7 bitmap font holding just the characters the labels use, and the same
// letters drawn again on a 10x14 grid for the 2x picture: strokes two pixels
// wide as at 1x, but the diagonals step by one pixel and the round corners are
// cut by one, which a doubled 5x7 glyph cannot show. '-' is drawn as a
// full-width minus sign, the way it marks the inverting input.

template <int Rows> struct Glyph {
  char key;
  std::array<std::string_view, Rows> rows;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

constexpr std::array<Glyph<7>, 8> kFont{{
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
}};

// clang-format off
constexpr std::array<Glyph<14>, 8> kFont2x{{
    {'R', {"########..",
           "#########.",
           "##......##",
           "##......##",
           "##......##",
           "##......##",
           "#########.",
           "########..",
           "##..##....",
           "##...##...",
           "##....##..",
           "##.....##.",
           "##......##",
           "##......##"}},
    {'1', {"....##....",
           "...###....",
           "..####....",
           ".##.##....",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "..######..",
           "..######.."}},
    {'2', {"..######..",
           ".########.",
           "##......##",
           "##......##",
           "........##",
           ".......##.",
           "......##..",
           ".....##...",
           "....##....",
           "...##.....",
           "..##......",
           ".##.......",
           "##########",
           "##########"}},
    {'C', {"..######..",
           ".########.",
           "##......##",
           "##......##",
           "##........",
           "##........",
           "##........",
           "##........",
           "##........",
           "##........",
           "##......##",
           "##......##",
           ".########.",
           "..######.."}},
    {'f', {"....####..",
           "...######.",
           "..##....##",
           "..##....##",
           "..##......",
           "..##......",
           "######....",
           "######....",
           "..##......",
           "..##......",
           "..##......",
           "..##......",
           "..##......",
           "..##......"}},
    {'b', {"##........",
           "##........",
           "##........",
           "##........",
           "########..",
           "#########.",
           "##......##",
           "##......##",
           "##......##",
           "##......##",
           "##......##",
           "##......##",
           "#########.",
           "########.."}},
    {'+', {"..........",
           "..........",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "##########",
           "##########",
           "....##....",
           "....##....",
           "....##....",
           "....##....",
           "..........",
           ".........."}},
    {'-', {"..........",
           "..........",
           "..........",
           "..........",
           "..........",
           "..........",
           "##########",
           "##########",
           "..........",
           "..........",
           "..........",
           "..........",
           "..........",
           ".........."}},
}};
// clang-format on

template <std::size_t N, int Rows>
const Glyph<Rows> &glyph(const std::array<Glyph<Rows>, N> &font, char key) {
  for (const Glyph<Rows> &g : font) {
    if (g.key == key)
      return g;
  }
  std::fprintf(stderr, "draw_assets: no glyph for '%c'\n", key);
  std::abort();
}

constexpr int textWidth(std::string_view text) {
  return text.empty() ? 0 : int(text.size()) * kGlyphAdvance - 1;
}

// ---------------------------------------------------------------------------
// Whole-pixel drawing helpers. The schematic is laid out in 1x pixels: all
// coordinates given to the pen are 1x pixel indices and ranges are inclusive,
// which is how the layout below is reasoned about. At scale 2 a 1x pixel
// covers a 2x2 block; the parts that have more to show at the finer grid (the
// amplifier's slanted edges, the dots, the letters) are drawn in device
// pixels instead, through devicePixel().

class Pen {
public:
  Pen(QImage &image, int scale) : m_painter(&image), m_scale(scale) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
  }

  int scale() const { return m_scale; }

  void rect(int x0, int y0, int x1, int y1, QRgb colour) {
    deviceRect(x0 * m_scale, y0 * m_scale, x1 * m_scale + m_scale - 1, y1 * m_scale + m_scale - 1,
               colour);
  }
  void point(int x, int y, QRgb colour = kBlack) { rect(x, y, x, y, colour); }
  void hline(int x0, int x1, int y) { rect(std::min(x0, x1), y, std::max(x0, x1), y, kBlack); }
  void vline(int x, int y0, int y1) { rect(x, std::min(y0, y1), x, std::max(y0, y1), kBlack); }

  void deviceRect(int x0, int y0, int x1, int y1, QRgb colour) {
    m_painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), QColor::fromRgba(colour));
  }
  void devicePixel(int x, int y, QRgb colour = kBlack) { deviceRect(x, y, x, y, colour); }

  // Text with its top left corner at the 1x pixel (x, y).
  void text(int x, int y, std::string_view text) {
    for (char c : text) {
      if (m_scale == 1)
        drawGlyph(glyph(kFont, c), x, y);
      else
        drawGlyph(glyph(kFont2x, c), x * m_scale, y * m_scale);
      x += kGlyphAdvance;
    }
  }

  // Text centred horizontally on cx with its top row at y.
  void centredText(int cx, int y, std::string_view s) { text(cx - textWidth(s) / 2, y, s); }

private:
  template <int Rows> void drawGlyph(const Glyph<Rows> &g, int x, int y) {
    for (int row = 0; row < Rows; ++row) {
      for (int col = 0; col < int(g.rows[row].size()); ++col) {
        if (g.rows[row][col] == '#')
          devicePixel(x + col, y + row);
      }
    }
  }

  QPainter m_painter;
  int m_scale;
};

// ---------------------------------------------------------------------------
// Schematic parts

constexpr int kResistorLength = 29;   // odd, so the box has a middle pixel
constexpr int kResistorThickness = 9; // odd, so the wire meets it centred
constexpr int kPlateWidth = 13;
constexpr int kPlateGap = 3;
constexpr int kLabelGap = 2;

// A horizontal resistor centred on (cx, y): yellow body with a black outline,
// its label above it.
void resistor(Pen &pen, int cx, int y, std::string_view label) {
  const int x0 = cx - kResistorLength / 2;
  const int x1 = cx + kResistorLength / 2;
  const int y0 = y - kResistorThickness / 2;
  const int y1 = y + kResistorThickness / 2;
  pen.rect(x0, y0, x1, y1, kBlack);
  pen.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, kResistor);
  pen.centredText(cx, y0 - kLabelGap - kGlyphHeight, label);
}

// A capacitor in a vertical wire at column x whose upper plate is row y; the
// wire itself is drawn by the caller up to the plates. Returns the row of the
// lower plate. The label sits to the right of the plates.
int capacitor(Pen &pen, int x, int y) {
  const int half = kPlateWidth / 2;
  const int lower = y + kPlateGap + 1;
  pen.hline(x - half, x + half, y);
  pen.hline(x - half, x + half, lower);
  pen.text(x + half + 3, (y + lower) / 2 - kGlyphHeight / 2, "C");
  return lower;
}

// Ground: three bars narrowing downwards, the top one at row y.
void ground(Pen &pen, int x, int y) {
  pen.hline(x - 6, x + 6, y);
  pen.hline(x - 4, x + 4, y + 2);
  pen.hline(x - 2, x + 2, y + 4);
}

// A round dot marking a connection, so crossings without a dot read as
// unconnected: the pixels whose centres lie within 2.5 pixels of the centre
// of pixel (cx, cy), a 5x5 square without its corners at 1x and a rounder
// 10x10 disc at 2x. Distances are kept in half device pixels so the test is
// exact in integers.
void dot(Pen &pen, int cx, int cy) {
  const int s = pen.scale();
  const int centreX = s * (2 * cx + 1);
  const int centreY = s * (2 * cy + 1);
  for (int y = s * (cy - 2); y < s * (cy + 3); ++y) {
    for (int x = s * (cx - 2); x < s * (cx + 3); ++x) {
      const int dx = 2 * x + 1 - centreX;
      const int dy = 2 * y + 1 - centreY;
      if (dx * dx + dy * dy <= 25 * s * s)
        pen.devicePixel(x, y);
    }
  }
}

// The amplifier: a triangle with its inputs on the left edge x0 between rows
// y0 and y1 and its output at the tip. The slanted edges are computed here in
// device pixels, a stroke as thick as one 1x pixel in every device column,
// with the lower edge mirroring the upper one, so the symbol is exactly
// symmetric at every scale, the fill meets the outline without gaps and the
// 2x edge steps half as coarsely as the 1x one. The fill shades from the
// inputs toward the tip in `bands` steps. Returns the tip.
QPoint amplifier(Pen &pen, int x0, int y0, int y1, int length, int bands) {
  const int s = pen.scale();
  const int half = (y1 - y0) / 2;
  const int mid = y0 + half;
  // The stroke's top row runs from the top of the input edge to the top of
  // the tip's pixel, across all device columns of the triangle.
  const int left = s * x0;
  const int span = s * length + s - 1;
  auto upperEdge = [&](int x) { return s * y0 + (2 * s * half * (x - left) + span) / (2 * span); };
  auto mirrored = [&](int row) { return 2 * s * mid + s - 1 - row; };

  for (int x = left + s; x <= left + span; ++x) {
    const int band = std::min(bands - 1, (x - left - s) * bands / (s * (length - 1)));
    const int top = upperEdge(x) + s;
    const int bottom = mirrored(top);
    if (top <= bottom)
      pen.deviceRect(x, top, x, bottom, blend(kAmpLeft, kAmpTip, band, bands));
  }
  pen.vline(x0, y0, y1);
  for (int x = left; x <= left + span; ++x) {
    const int top = upperEdge(x);
    pen.deviceRect(x, top, x, top + s - 1, kBlack);
    pen.deviceRect(x, mirrored(top + s - 1), x, mirrored(top), kBlack);
  }
  return {x0 + length, mid};
}

// ---------------------------------------------------------------------------
// The schematic

constexpr int kSchematicWidth = 233;
constexpr int kSchematicHeight = 153;

// The frame leaves a two-pixel transparent margin so that the input and output
// leads can be seen to pass through it, ending one pixel short of the edges.
constexpr int kMargin = 2;
constexpr int kFrameWidth = 3;
constexpr int kInnerLeft = kMargin + kFrameWidth;
constexpr int kInnerRight = kSchematicWidth - 1 - kMargin - kFrameWidth;
constexpr int kInnerTop = kMargin + kFrameWidth;
constexpr int kInnerBottom = kSchematicHeight - 1 - kMargin - kFrameWidth;

// Amplifier geometry: the triangle is 43 wide and 51 tall, which leaves room
// for the + and - marks inside it next to their pins.
constexpr int kAmpLeftX = 146;
constexpr int kAmpTop = 40;
constexpr int kAmpBottom = 90;
constexpr int kAmpLength = 43;
constexpr int kAmpBands = kAmpLength - 1; // one shade per filled column

// The palette of the picture at a scale: the amplifier gets one shade per
// filled device column, so the 2x picture has twice as many of them.
QList<QRgb> schematicPalette(int scale) {
  QList<QRgb> palette{kTransparent, kBlack, kFrame, kResistor};
  for (int i = 0; i < kBackgroundBands; ++i)
    palette.append(blend(kBackgroundLeft, kBackgroundRight, i, kBackgroundBands));
  for (int i = 0; i < kAmpBands * scale; ++i)
    palette.append(blend(kAmpLeft, kAmpTip, i, kAmpBands * scale));
  return palette;
}

// The picture at 1x (233 x 153) or 2x (466 x 306). Both are laid out on the
// same 1x grid; the 2x one is drawn at its own resolution, not enlarged.
QImage drawSchematicArgb(int scale) {
  QImage image(kSchematicWidth * scale, kSchematicHeight * scale, QImage::Format_ARGB32);
  image.fill(kTransparent);
  Pen pen(image, scale);

  // Frame, then the background gradient inside it in vertical bands, cut
  // per device column so that the band edges fall where the colour changes.
  pen.rect(kMargin, kMargin, kSchematicWidth - 1 - kMargin, kSchematicHeight - 1 - kMargin, kFrame);
  const int innerWidth = (kInnerRight - kInnerLeft + 1) * scale;
  for (int x = kInnerLeft * scale; x < (kInnerRight + 1) * scale; ++x) {
    const int band = (x - kInnerLeft * scale) * kBackgroundBands / innerWidth;
    pen.deviceRect(x, kInnerTop * scale, x, (kInnerBottom + 1) * scale - 1,
                   blend(kBackgroundLeft, kBackgroundRight, band, kBackgroundBands));
  }

  // Rows of the circuit: the feedback wire along the top, the signal path
  // through R1 and R2 into the + input, and the gain-setting divider along
  // the bottom.
  constexpr int topWire = 18;
  constexpr int signal = 55;
  constexpr int minusIn = 75;
  constexpr int bottomWire = 125;

  // Columns of the nodes.
  constexpr int nodeA = 62;       // between R1 and R2; C to the output
  constexpr int nodePlus = 116;   // + input; C to ground
  constexpr int nodeMinus = 134;  // - input; between the two Rfb
  constexpr int feedTop = 201;    // output tap for the top feedback wire
  constexpr int feedBottom = 213; // output tap for the Rfb divider
  constexpr int leadLeft = 1;
  constexpr int leadRight = kSchematicWidth - 2;

  // Input lead, R1 and R2 in series up to the + input pin.
  pen.hline(leadLeft, kAmpLeftX - 1, signal);
  resistor(pen, 34, signal, "R1");
  resistor(pen, 88, signal, "R2");

  // From node A one C up to the top wire, which comes back from the output.
  pen.hline(nodeA, feedTop, topWire);
  const int plateA = 34;
  pen.vline(nodeA, topWire, plateA);
  const int plateA2 = capacitor(pen, nodeA, plateA);
  pen.vline(nodeA, plateA2, signal);
  dot(pen, nodeA, signal);

  // From the + input the other C down to ground.
  const int platePlus = 76;
  pen.vline(nodePlus, signal, platePlus);
  const int platePlus2 = capacitor(pen, nodePlus, platePlus);
  const int groundPlus = platePlus2 + 12;
  pen.vline(nodePlus, platePlus2, groundPlus);
  ground(pen, nodePlus, groundPlus);
  dot(pen, nodePlus, signal);

  // The - input goes down to the point between the two Rfb: one from the
  // output, one to ground at the left. Equal resistors make the gain 2.
  pen.hline(nodeMinus, kAmpLeftX - 1, minusIn);
  pen.vline(nodeMinus, minusIn, bottomWire);
  constexpr int groundLeftX = nodeA;
  pen.hline(groundLeftX, feedBottom, bottomWire);
  resistor(pen, 98, bottomWire, "Rfb");
  resistor(pen, 174, bottomWire, "Rfb");
  const int groundLeft = bottomWire + 7;
  pen.vline(groundLeftX, bottomWire, groundLeft);
  ground(pen, groundLeftX, groundLeft);
  dot(pen, nodeMinus, bottomWire);

  // The amplifier with its pin marks, then the output lead to the right edge
  // with its taps up into the top wire and down to the feedback Rfb.
  const QPoint tip = amplifier(pen, kAmpLeftX, kAmpTop, kAmpBottom, kAmpLength, kAmpBands * scale);
  pen.text(kAmpLeftX + 3, signal - kGlyphHeight / 2, "+");
  pen.text(kAmpLeftX + 3, minusIn - kGlyphHeight / 2, "-");
  pen.hline(tip.x() + 1, leadRight, tip.y());
  pen.vline(feedTop, topWire, tip.y());
  pen.vline(feedBottom, tip.y(), bottomWire);
  dot(pen, feedTop, tip.y());
  dot(pen, feedBottom, tip.y());

  return image;
}

// ---------------------------------------------------------------------------
// The icon: black bars of equal height on the left that step down toward the
// right, the outline of a low-pass response, inside a grey halo that also
// fills the gaps between them. The halo is what lets the icon read on dark
// panels: one colour can stand out at 3:1 from both a near-black panel
// (#202020) and a white one only if its relative luminance lies between 0.14
// and 0.30, and mid grey (#808080, 0.216) sits where the two contrasts are
// equal, about 4:1 each; the black bars inside it stand out at 5.3:1.
//
// Each size has its own whole-pixel layout rather than a rescaled one, so the
// bars and gaps stay sharp down to 16 pixels, where there is only room for
// five bars.

constexpr QRgb kHalo = qRgb(128, 128, 128);

struct IconLayout {
  int size;
  int bars;     // 7, or 5 where seven do not fit
  int barWidth; // pixels
  int gap;      // pixels between bars, filled by the halo
  int halo;     // pixels of halo around the bars
  int height;   // pixels of the pass-band bars
};

// clang-format off
constexpr std::array<IconLayout, 8> kIconLayouts{{
    // size bars width gap halo height
    {   16,   5,    2,   1,   1,   12},
    {   22,   7,    2,   1,   1,   16},
    {   24,   7,    2,   1,   1,   18},
    {   32,   7,    3,   1,   1,   22},
    {   48,   7,    4,   2,   2,   34},
    {   64,   7,    6,   2,   2,   44},
    {  128,   7,   12,   4,   4,   88},
    {  256,   7,   24,   8,   8,  176},
}};
// clang-format on

// Bar heights in 22nds of the pass band: flat, then falling off ever more
// steeply toward the stop band.
constexpr std::array<int, 7> kProfile7{22, 22, 22, 17, 11, 6, 2};
constexpr std::array<int, 5> kProfile5{22, 22, 14, 7, 2};

struct IconRect {
  int left, top, right, bottom; // pixels, right and bottom exclusive
};

// The bars of one size, placed so the halo around them is centred (an odd
// pixel left over goes to the left, where the tall bars make the shape
// heavier).
QList<IconRect> iconBars(const IconLayout &layout) {
  const int width = layout.bars * layout.barWidth + (layout.bars - 1) * layout.gap;
  const int left = (layout.size - width - 2 * layout.halo + 1) / 2 + layout.halo;
  const int bottom =
      (layout.size - layout.height - 2 * layout.halo) / 2 + layout.halo + layout.height;
  QList<IconRect> bars;
  for (int i = 0; i < layout.bars; ++i) {
    const int share = layout.bars == 7 ? kProfile7[i] : kProfile5[i];
    const int height = std::max(1, (2 * share * layout.height + 22) / 44);
    const int x = left + i * (layout.barWidth + layout.gap);
    bars.append({x, bottom - height, x + layout.barWidth, bottom});
  }
  return bars;
}

// The classic 16-colour set, with white given up for the transparent
// background since the bars never use it; 16 entries keep the icon within a
// 16-colour palette as small icon sets expect.
QList<QRgb> iconPalette() {
  return {kTransparent,        kBlack,
          qRgb(128, 0, 0),     qRgb(0, 128, 0),
          qRgb(128, 128, 0),   qRgb(0, 0, 128),
          qRgb(128, 0, 128),   qRgb(0, 128, 128),
          qRgb(192, 192, 192), qRgb(128, 128, 128),
          qRgb(255, 0, 0),     qRgb(0, 255, 0),
          qRgb(255, 255, 0),   qRgb(0, 0, 255),
          qRgb(255, 0, 255),   qRgb(0, 255, 255)};
}

QImage drawIconArgb(const IconLayout &layout) {
  QImage image(layout.size, layout.size, QImage::Format_ARGB32);
  image.fill(kTransparent);
  Pen pen(image, 1);
  const QList<IconRect> bars = iconBars(layout);
  const int h = layout.halo;
  for (const IconRect &b : bars)
    pen.deviceRect(b.left - h, b.top - h, b.right + h - 1, b.bottom + h - 1, kHalo);
  for (const IconRect &b : bars)
    pen.deviceRect(b.left, b.top, b.right - 1, b.bottom - 1, kBlack);
  return image;
}

// The scalable icon for the desktop's icon theme: the 256-pixel layout as
// SVG rectangles, so it matches the largest bitmap exactly.
QByteArray drawIconSvg() {
  const IconLayout &layout = kIconLayouts.back();
  const QList<IconRect> bars = iconBars(layout);
  const int h = layout.halo;
  auto rect = [](const IconRect &r) {
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
        .arg(r.left)
        .arg(r.top)
        .arg(r.right - r.left)
        .arg(r.bottom - r.top);
  };
  QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                               "height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
                    .arg(layout.size);
  svg += QStringLiteral("  <title>VIMO</title>\n  <g fill=\"#%1\">\n")
             .arg(kHalo & 0xffffff, 6, 16, QLatin1Char('0'));
  for (const IconRect &b : bars)
    svg += QStringLiteral("    ") + rect({b.left - h, b.top - h, b.right + h, b.bottom + h}) +
           QLatin1Char('\n');
  svg += QStringLiteral("  </g>\n  <g fill=\"#000000\">\n");
  for (const IconRect &b : bars)
    svg += QStringLiteral("    ") + rect(b) + QLatin1Char('\n');
  svg += QStringLiteral("  </g>\n</svg>\n");
  return svg.toUtf8();
}

// ---------------------------------------------------------------------------
// Palettised output

QImage toIndexed(const QImage &argb, const QList<QRgb> &palette) {
  QHash<QRgb, int> index;
  for (int i = 0; i < palette.size(); ++i) {
    if (index.contains(palette[i])) {
      std::fprintf(stderr, "draw_assets: palette entry %d repeats #%08x\n", i,
                   unsigned(palette[i]));
      std::exit(2);
    }
    index.insert(palette[i], i);
  }
  QImage out(argb.size(), QImage::Format_Indexed8);
  out.setColorTable(palette);
  for (int y = 0; y < argb.height(); ++y) {
    const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    uchar *dst = out.scanLine(y);
    for (int x = 0; x < argb.width(); ++x) {
      const auto it = index.constFind(src[x]);
      // A colour outside the palette means something blended pixels;
      // that would make the output depend on the painter, so refuse.
      if (it == index.constEnd()) {
        std::fprintf(stderr, "draw_assets: pixel (%d,%d) #%08x is not in the palette\n", x, y,
                     unsigned(src[x]));
        std::exit(2);
      }
      dst[x] = uchar(*it);
    }
  }
  // A fixed resolution keeps the pHYs chunk, and so the file bytes, the same
  // on every machine (96 dpi).
  out.setDotsPerMeterX(3780);
  out.setDotsPerMeterY(3780);
  return out;
}

// One committed file: a palettised PNG within its colour budget, or a text
// file (the SVG icon), compared byte for byte.
struct Asset {
  QString relativePath;
  QImage image;
  int maxColours = 0;
  QByteArray text;
};

QList<Asset> drawAll() {
  QList<Asset> assets;
  for (int scale : {1, 2}) {
    const QList<QRgb> palette = schematicPalette(scale);
    const int budget = scale == 1 ? kMaxSchematicColours : 256;
    if (palette.size() > budget) {
      std::fprintf(stderr, "draw_assets: %dx schematic palette has %lld colours\n", scale,
                   static_cast<long long>(palette.size()));
      std::exit(2);
    }
    assets.append({scale == 1 ? QStringLiteral("schematic.png")
                              : QStringLiteral("schematic@%1x.png").arg(scale),
                   toIndexed(drawSchematicArgb(scale), palette),
                   budget,
                   {}});
  }
  for (const IconLayout &layout : kIconLayouts) {
    assets.append({QStringLiteral("icons/vimo-%1.png").arg(layout.size),
                   toIndexed(drawIconArgb(layout), iconPalette()),
                   kIconColours,
                   {}});
  }
  assets.append({QStringLiteral("icons/vimo.svg"), {}, 0, drawIconSvg()});
  return assets;
}

bool writeAll(const QList<Asset> &assets, const QString &outDir) {
  bool ok = true;
  for (const Asset &asset : assets) {
    const QString path = QDir(outDir).filePath(asset.relativePath);
    bool written = QDir().mkpath(QFileInfo(path).absolutePath());
    if (written && asset.image.isNull()) {
      QFile file(path);
      written = file.open(QIODevice::WriteOnly) && file.write(asset.text) == asset.text.size();
    } else if (written) {
      written = asset.image.save(path, "PNG");
    }
    if (!written) {
      std::fprintf(stderr, "draw_assets: cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  return ok;
}

QByteArray readText(const QString &path, bool *ok) {
  QFile file(path);
  *ok = file.open(QIODevice::ReadOnly);
  return *ok ? file.readAll() : QByteArray();
}

// Compares one drawn asset with its committed file. Reports the first
// differing pixel and how many differ, so a stale asset is easy to spot.
bool matches(const Asset &expected, const QString &path) {
  if (expected.image.isNull()) {
    bool ok = false;
    const QByteArray stored = readText(path, &ok);
    if (!ok || stored != expected.text) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(path),
                   ok ? "differs from the drawn text" : "missing or unreadable");
      return false;
    }
    return true;
  }
  const QImage stored(path);
  if (stored.isNull()) {
    std::fprintf(stderr, "%s: missing or unreadable\n", qPrintable(path));
    return false;
  }
  if (stored.size() != expected.image.size()) {
    std::fprintf(stderr, "%s: size %dx%d, drawn %dx%d\n", qPrintable(path), stored.width(),
                 stored.height(), expected.image.width(), expected.image.height());
    return false;
  }
  // The files must stay palettised within their colour budget, not merely
  // look the same.
  if (stored.format() != QImage::Format_Indexed8 || stored.colorCount() > expected.maxColours) {
    std::fprintf(stderr, "%s: not a palettised image of at most %d colours\n", qPrintable(path),
                 expected.maxColours);
    return false;
  }
  const QImage a = stored.convertToFormat(QImage::Format_ARGB32);
  const QImage b = expected.image.convertToFormat(QImage::Format_ARGB32);
  long differing = 0;
  QPoint first;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        if (differing++ == 0)
          first = {x, y};
      }
    }
  }
  if (differing != 0) {
    std::fprintf(stderr, "%s: %ld pixel(s) differ, first at (%d,%d): file #%08x, drawn #%08x\n",
                 qPrintable(path), differing, first.x(), first.y(), unsigned(a.pixel(first)),
                 unsigned(b.pixel(first)));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// How well the committed icons read on a dark and a light panel, measured on
// their pixels: each icon is laid over the panel colour, and every pixel of
// its silhouette's edge (a painted pixel next to a transparent one or to the
// image border) is compared with the panel by the WCAG contrast ratio. The
// weakest edge pixel over all icons is the figure; below 3:1 the check fails.

constexpr double kMinEdgeContrast = 3.0;

double luminance(QRgb c) {
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb over(QRgb top, QRgb panel) {
  const int alpha = qAlpha(top);
  auto mix = [alpha](int t, int p) { return (t * alpha + p * (255 - alpha) + 127) / 255; };
  return qRgb(mix(qRed(top), qRed(panel)), mix(qGreen(top), qGreen(panel)),
              mix(qBlue(top), qBlue(panel)));
}

double weakestEdge(const QImage &icon, QRgb panel) {
  const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
  auto clear = [&](int x, int y) {
    return x < 0 || y < 0 || x >= argb.width() || y >= argb.height() ||
           qAlpha(argb.pixel(x, y)) == 0;
  };
  double weakest = 21.0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      if (clear(x, y) ||
          !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1)))
        continue;
      weakest = std::min(weakest, contrast(over(argb.pixel(x, y), panel), panel));
    }
  }
  return weakest;
}

std::string ratio(double value) {
  std::array<char, 32> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                    std::chars_format::fixed, 2);
  return std::string(digits.data(), result.ptr) + ":1";
}

bool iconsReadOnPanels(const QString &committedDir) {
  struct Panel {
    const char *name;
    QRgb colour;
  };
  bool ok = true;
  for (const Panel &panel :
       {Panel{"#202020", qRgb(32, 32, 32)}, Panel{"white", qRgb(255, 255, 255)}}) {
    double weakest = 21.0;
    for (const IconLayout &layout : kIconLayouts) {
      const QString path =
          QDir(committedDir).filePath(QStringLiteral("icons/vimo-%1.png").arg(layout.size));
      const QImage icon(path);
      if (icon.isNull()) {
        std::fprintf(stderr, "%s: missing or unreadable\n", qPrintable(path));
        return false;
      }
      const double edge = weakestEdge(icon, panel.colour);
      if (edge < kMinEdgeContrast) {
        std::fprintf(stderr, "%s: its edge stands out from a %s panel at only %s\n",
                     qPrintable(path), panel.name, ratio(edge).c_str());
        ok = false;
      }
      weakest = std::min(weakest, edge);
    }
    std::printf("icons on a %s panel: weakest edge pixel %s\n", panel.name, ratio(weakest).c_str());
  }
  return ok;
}

int usage() {
  std::fprintf(stderr, "usage: draw_assets OUTDIR\n"
                       "       draw_assets --check DIR [--out TMPDIR]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  const QList<Asset> drawn = drawAll();

  if (argc == 2 && !std::string_view(argv[1]).starts_with("--"))
    return writeAll(drawn, QString::fromLocal8Bit(argv[1])) ? 0 : 1;

  if ((argc != 3 && argc != 5) || std::string_view(argv[1]) != "--check")
    return usage();
  const QString committedDir = QString::fromLocal8Bit(argv[2]);

  QList<Asset> candidates = drawn;
  if (argc == 5) {
    if (std::string_view(argv[3]) != "--out")
      return usage();
    // Write and read back, so what is compared is exactly what the
    // generator would commit.
    const QString outDir = QString::fromLocal8Bit(argv[4]);
    if (!writeAll(drawn, outDir))
      return 1;
    for (Asset &asset : candidates) {
      const QString path = QDir(outDir).filePath(asset.relativePath);
      bool ok = true;
      if (asset.image.isNull())
        asset.text = readText(path, &ok);
      else
        ok = !(asset.image = QImage(path)).isNull();
      if (!ok) {
        std::fprintf(stderr, "%s: cannot read back\n", qPrintable(path));
        return 1;
      }
    }
  }

  int failures = 0;
  for (const Asset &asset : candidates) {
    if (!matches(asset, QDir(committedDir).filePath(asset.relativePath)))
      ++failures;
  }
  if (failures != 0) {
    std::fprintf(stderr,
                 "%d of %lld assets differ from what draw_assets draws; "
                 "regenerate them with: draw_assets %s\n",
                 failures, static_cast<long long>(candidates.size()), qPrintable(committedDir));
    return 1;
  }
  std::printf("all %lld assets match\n", static_cast<long long>(candidates.size()));
  return iconsReadOnPanels(committedDir) ? 0 : 1;
}
