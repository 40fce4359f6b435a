// Draws the two committed image assets of VIMO: the Sallen-Key stage
// schematic shown in the main window and the program icon at every size the
// desktop icon theme asks for.
//
//   draw_assets OUTDIR
//       writes OUTDIR/schematic.png and OUTDIR/icons/vimo-{32,48,64,128,256}.png
//   draw_assets --check DIR [--out TMPDIR]
//       draws the same images and compares them pixel for pixel with the files
//       in DIR; with --out they are first written to TMPDIR and read back, so
//       the PNG round trip is checked as well. Exits non-zero on any difference.
//
// Everything is painted with whole-pixel rectangles on an aliased QPainter and
// the labels come from the small bitmap font below, so the result depends on
// no system font, font rasteriser or anti-aliasing and is identical on every
// machine. That is what lets the committed PNGs be checked against this
// program in the test suite.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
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
// A 5x7 bitmap font holding just the characters the labels use. '-' is drawn
// as a full-width minus sign, the way it marks the inverting input.

struct Glyph {
  char key;
  std::array<std::string_view, 7> rows;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

constexpr std::array<Glyph, 8> kFont{{
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
}};

const Glyph &glyph(char key) {
  for (const Glyph &g : kFont) {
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
// Whole-pixel drawing helpers. All coordinates are pixel indices and ranges
// are inclusive, which is how the layout below is reasoned about.

class Pen {
public:
  explicit Pen(QImage &image) : m_painter(&image) {
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
  }

  void rect(int x0, int y0, int x1, int y1, QRgb colour) {
    m_painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), QColor::fromRgba(colour));
  }
  void point(int x, int y, QRgb colour = kBlack) { rect(x, y, x, y, colour); }
  void hline(int x0, int x1, int y) { rect(std::min(x0, x1), y, std::max(x0, x1), y, kBlack); }
  void vline(int x, int y0, int y1) { rect(x, std::min(y0, y1), x, std::max(y0, y1), kBlack); }

  void text(int x, int y, std::string_view text) {
    for (char c : text) {
      const Glyph &g = glyph(c);
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int col = 0; col < kGlyphWidth; ++col) {
          if (g.rows[row][col] == '#')
            point(x + col, y + row);
        }
      }
      x += kGlyphAdvance;
    }
  }

  // Text centred horizontally on cx with its top row at y.
  void centredText(int cx, int y, std::string_view s) { text(cx - textWidth(s) / 2, y, s); }

private:
  QPainter m_painter;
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

// A round 5x5 dot marking a connection, so crossings without a dot read as
// unconnected.
void dot(Pen &pen, int cx, int cy) {
  pen.rect(cx - 1, cy - 2, cx + 1, cy + 2, kBlack);
  pen.rect(cx - 2, cy - 1, cx + 2, cy + 1, kBlack);
}

// The amplifier: a triangle with its inputs on the left edge x0 between rows
// y0 and y1 and its output at the tip. The slanted edges are computed here,
// one pixel per column with the lower edge mirroring the upper one, so the
// symbol is exactly symmetric and the fill meets the outline without gaps.
// Returns the tip.
QPoint amplifier(Pen &pen, int x0, int y0, int y1, int length, int bands) {
  const int half = (y1 - y0) / 2;
  const int mid = y0 + half;
  auto upperEdge = [&](int x) { return y0 + (2 * half * (x - x0) + length) / (2 * length); };

  // Fill first, column by column, shading from the inputs toward the tip.
  for (int x = x0 + 1; x < x0 + length; ++x) {
    const int band = (x - x0 - 1) * bands / (length - 1);
    const int top = upperEdge(x) + 1;
    const int bottom = 2 * mid - upperEdge(x) - 1;
    if (top <= bottom)
      pen.rect(x, top, x, bottom, blend(kAmpLeft, kAmpTip, band, bands));
  }
  pen.vline(x0, y0, y1);
  for (int x = x0; x <= x0 + length; ++x) {
    pen.point(x, upperEdge(x));
    pen.point(x, 2 * mid - upperEdge(x));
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

QList<QRgb> schematicPalette() {
  QList<QRgb> palette{kTransparent, kBlack, kFrame, kResistor};
  for (int i = 0; i < kBackgroundBands; ++i)
    palette.append(blend(kBackgroundLeft, kBackgroundRight, i, kBackgroundBands));
  for (int i = 0; i < kAmpBands; ++i)
    palette.append(blend(kAmpLeft, kAmpTip, i, kAmpBands));
  return palette;
}

QImage drawSchematicArgb() {
  QImage image(kSchematicWidth, kSchematicHeight, QImage::Format_ARGB32);
  image.fill(kTransparent);
  Pen pen(image);

  // Frame, then the background gradient inside it in vertical bands.
  pen.rect(kMargin, kMargin, kSchematicWidth - 1 - kMargin, kSchematicHeight - 1 - kMargin, kFrame);
  const int innerWidth = kInnerRight - kInnerLeft + 1;
  for (int x = kInnerLeft; x <= kInnerRight; ++x) {
    const int band = (x - kInnerLeft) * kBackgroundBands / innerWidth;
    pen.rect(x, kInnerTop, x, kInnerBottom,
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
  const QPoint tip = amplifier(pen, kAmpLeftX, kAmpTop, kAmpBottom, kAmpLength, kAmpBands);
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
// The icon: bars of equal height on the left that step down toward the right,
// the outline of a low-pass response. Drawn on a 32-unit grid and mapped to
// whole pixels at each size, so every size is sharp rather than rescaled.

constexpr std::array<int, 5> kIconSizes{32, 48, 64, 128, 256};

struct Bar {
  int left;  // grid units, inclusive
  int right; // grid units, exclusive
  int top;   // grid units; the bars all end on the baseline
};
constexpr int kIconGrid = 32;
constexpr int kIconBaseline = 27;
constexpr std::array<Bar, 8> kBars{{
    {0, 3, 5},
    {4, 7, 5},
    {8, 11, 5},
    {12, 15, 5}, // pass band
    {16, 19, 10},
    {20, 23, 16},
    {24, 27, 21},
    {28, 31, 25}, // roll-off
}};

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

QImage drawIconArgb(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(kTransparent);
  Pen pen(image);
  // Round to the nearest pixel, halves downward: at 48 pixels that gives
  // 4-pixel bars with 2-pixel gaps, which keeps the bars apart as clearly as
  // the 3 + 1 of the 32-pixel icon instead of closing the gaps to one pixel.
  auto px = [size](int units) { return (2 * units * size + kIconGrid - 1) / (2 * kIconGrid); };
  for (const Bar &bar : kBars)
    pen.rect(px(bar.left), px(bar.top), px(bar.right) - 1, px(kIconBaseline) - 1, kBlack);
  return image;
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

struct Asset {
  QString relativePath;
  QImage image;
  int maxColours;
};

QList<Asset> drawAll() {
  QList<Asset> assets;
  const QList<QRgb> schematic = schematicPalette();
  if (schematic.size() > kMaxSchematicColours) {
    std::fprintf(stderr, "draw_assets: schematic palette has %lld colours\n",
                 static_cast<long long>(schematic.size()));
    std::exit(2);
  }
  assets.append({QStringLiteral("schematic.png"), toIndexed(drawSchematicArgb(), schematic),
                 kMaxSchematicColours});
  for (int size : kIconSizes) {
    assets.append({QStringLiteral("icons/vimo-%1.png").arg(size),
                   toIndexed(drawIconArgb(size), iconPalette()), kIconColours});
  }
  return assets;
}

bool writeAll(const QList<Asset> &assets, const QString &outDir) {
  bool ok = true;
  for (const Asset &asset : assets) {
    const QString path = QDir(outDir).filePath(asset.relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !asset.image.save(path, "PNG")) {
      std::fprintf(stderr, "draw_assets: cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  return ok;
}

// Compares one drawn image with its committed file. Reports the first
// differing pixel and how many differ, so a stale asset is easy to spot.
bool matches(const Asset &expected, const QString &path) {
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
      asset.image = QImage(path);
      if (asset.image.isNull()) {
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
  return 0;
}
