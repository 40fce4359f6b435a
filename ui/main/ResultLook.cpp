#include "ui/main/ResultLook.h"

#include "core/circuit/StageCalc.h"
#include "ui/common/ColourMix.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// Body text reads at 4.5:1 against its background (WCAG's level AA).
constexpr double kLegible = 4.5;
constexpr auto kKeeperName = "ResultLookKeeper";

// An sRGB channel back to linear light.
double LinearChannel(int channel) {
  const double v = channel / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance: each channel in linear light, weighted by how bright
// the eye finds red, green and blue.
double Luminance(QRgb c) {
  static const auto linear = [] {
    std::array<double, 256> table{};
    for (int i = 0; i < 256; ++i)
      table[static_cast<std::size_t>(i)] = LinearChannel(i);
    return table;
  }();
  return 0.2126 * linear[static_cast<std::size_t>(qRed(c))] +
         0.7152 * linear[static_cast<std::size_t>(qGreen(c))] +
         0.0722 * linear[static_cast<std::size_t>(qBlue(c))];
}

double Contrast(double la, double lb) {
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double Contrast(QRgb a, QRgb b) {
  return Contrast(Luminance(a), Luminance(b));
}

double Contrast(const QColor &a, const QColor &b) {
  return Contrast(a.rgb(), b.rgb());
}

// Black or white, whichever reads better on `background`; one of them
// always gives more than 4.5:1.
QColor Extreme(const QColor &background) {
  return Contrast(Qt::black, background) > Contrast(Qt::white, background) ? QColor(Qt::black)
                                                                           : QColor(Qt::white);
}

// The text of a field as it is drawn, not as it is named. A 10-pixel glyph
// is smoothed at its edges and its stems seldom cover a whole pixel, so
// even its strongest pixel falls short of the text colour; how far depends
// on the glyph and on where within a pixel it starts. Every number a field
// shows has a digit, and the other text is "Complex": a colour reads when
// each digit, at each position within a pixel the glyphs can take, and
// "Complex" all have a pixel at 4.5:1. So any text the field shows does.
class DrawnText {
public:
  DrawnText(const QFont &font, qreal ratio, const QColor &background)
      : font_(font), ratio_(ratio), background_(background), under_(background.rgb()),
        underLuminance_(Luminance(under_)) {
    const QFontMetrics metrics(font_);
    // Room around each sample, so no glyph reaches into its neighbour's.
    const int pad = metrics.height() / 2 + 2;
    const int ascent = metrics.ascent();
    const QString complex = QString::fromLatin1(vimo::kComplexText);
    const QSize cell(metrics.horizontalAdvance(complex) + 2 * pad, metrics.height() + 2 * pad);
    const int digitWidth = metrics.maxWidth() + 2 * pad;
    const int rowWidth = std::max(cell.width(), 10 * digitWidth);
    // A field puts the start of its text on a whole pixel of the window,
    // so "Complex" begins where a device pixel does unless the pixel ratio
    // is fractional; a digit follows other glyphs and may start anywhere.
    const bool wholeRatio = ratio_ == std::round(ratio_);
    const int rows = wholeRatio ? kPlaces + 1 : 2 * kPlaces;
    sheet_ = QImage(QSize(rowWidth, rows * cell.height()) * ratio_, QImage::Format_RGB32);
    sheet_.setDevicePixelRatio(ratio_);
    const auto onSheet = [this](QRect logical) {
      return QRect(logical.topLeft() * ratio_, logical.size() * ratio_).intersected(sheet_.rect());
    };
    for (int place = 0, row = 0; place < kPlaces; ++place) {
      const double shift = place / (kPlaces * ratio_);
      if (place == 0 || !wholeRatio) {
        samples_.push_back({complex, QPointF(pad + shift, row * cell.height() + pad + ascent),
                            onSheet(QRect(QPoint(0, row * cell.height()), cell))});
        ++row;
      }
      for (int digit = 0; digit < 10; ++digit)
        samples_.push_back(
            {QString(QChar(u'0' + digit)),
             QPointF(digit * digitWidth + pad + shift, row * cell.height() + pad + ascent),
             onSheet(QRect(digit * digitWidth, row * cell.height(), digitWidth, cell.height()))});
      ++row;
    }
    all_.resize(samples_.size());
    std::iota(all_.begin(), all_.end(), std::size_t{0});
  }

  // The first of `candidates`, ordered by growing contrast, that reads as
  // drawn; the last one when none does.
  QColor firstLegible(const std::vector<QColor> &candidates) const {
    // A drawn pixel lies between the background and the colour, so only a
    // colour that reads by itself can.
    std::size_t low = 0;
    while (low < candidates.size() && Contrast(candidates[low], background_) < kLegible)
      ++low;
    std::size_t high = candidates.size() - 1;
    if (low > high)
      return candidates.back();
    Reading seen = read(candidates[high], all_);
    if (seen.weakest < kLegible)
      return candidates.back();
    // From here on every candidate below `low` falls short and `high`
    // reads. A drawing tells how much of its pixel each sample's strongest
    // pixel covers, and so roughly how any other colour would come out:
    // the next colour drawn is the first that should read, or, once that
    // one does, the one below it, which should not. Only a drawing decides;
    // the foresight only picks what to draw. After a few foresights that
    // missed, halving ends the search.
    constexpr int kForesights = 4;
    for (int foresights = 0; low < high; ++foresights) {
      std::size_t next = low + (high - low) / 2;
      bool shortExpected = false;
      if (foresights < kForesights) {
        next = low;
        while (next < high && foretell(seen, candidates[next].rgb()).weakest < kLegible)
          ++next;
        shortExpected = next == high;
        if (shortExpected)
          --next;
      }
      // One sample that falls short proves the colour short, so the two
      // that should be weakest are drawn first, alone.
      if (shortExpected &&
          read(candidates[next], weakestTwo(foretell(seen, candidates[next].rgb()))).weakest <
              kLegible) {
        low = next + 1;
        continue;
      }
      Reading now = read(candidates[next], all_);
      if (now.weakest >= kLegible)
        high = next;
      else
        low = next + 1;
      seen = std::move(now);
    }
    return candidates[high];
  }

private:
  // Glyphs are placed at quarters of a device pixel.
  static constexpr int kPlaces = 4;

  struct Sample {
    QString text;
    QPointF baseline;
    QRect pixels; // its cell on the sheet, in device pixels
  };

  // What one drawing showed: the contrast of the weakest sample's strongest
  // pixel, and each sample's strongest pixel (the background for one not
  // drawn).
  struct Reading {
    QRgb pen = 0; // what the samples were drawn in
    double weakest = 21;
    std::vector<QRgb> strongest;
  };

  // The samples of `seen` as `pen` would draw them: each strongest pixel
  // covers the same share of the way from the background to the pen,
  // channel by channel. A channel in which the pen of `seen` matched the
  // background shows no share and takes the largest of the others.
  Reading foretell(const Reading &seen, QRgb pen) const {
    const std::array<int, 3> under{qRed(under_), qGreen(under_), qBlue(under_)};
    const std::array<int, 3> was{qRed(seen.pen), qGreen(seen.pen), qBlue(seen.pen)};
    const std::array<int, 3> now{qRed(pen), qGreen(pen), qBlue(pen)};
    Reading guess;
    guess.pen = pen;
    guess.strongest.reserve(seen.strongest.size());
    for (QRgb pixel : seen.strongest) {
      const std::array<int, 3> drawn{qRed(pixel), qGreen(pixel), qBlue(pixel)};
      std::array<double, 3> share{-1, -1, -1};
      double largest = 0;
      for (std::size_t c = 0; c < 3; ++c)
        if (was[c] != under[c]) {
          share[c] =
              std::clamp(static_cast<double>(drawn[c] - under[c]) / (was[c] - under[c]), 0.0, 1.0);
          largest = std::max(largest, share[c]);
        }
      std::array<int, 3> out{};
      for (std::size_t c = 0; c < 3; ++c) {
        const double t = share[c] < 0 ? largest : share[c];
        out[c] =
            std::clamp(static_cast<int>(std::lround(under[c] + t * (now[c] - under[c]))), 0, 255);
      }
      const QRgb foreseen = qRgb(out[0], out[1], out[2]);
      guess.strongest.push_back(foreseen);
      guess.weakest = std::min(guess.weakest, Contrast(Luminance(foreseen), underLuminance_));
    }
    return guess;
  }

  // The two samples that `guess` has weakest.
  std::vector<std::size_t> weakestTwo(const Reading &guess) const {
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(guess.strongest.size());
    for (std::size_t i = 0; i < guess.strongest.size(); ++i)
      ranked.emplace_back(Contrast(Luminance(guess.strongest[i]), underLuminance_), i);
    const auto kept = std::min<std::ptrdiff_t>(2, std::ssize(ranked));
    std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end());
    std::vector<std::size_t> two;
    for (auto it = ranked.begin(); it != ranked.begin() + kept; ++it)
      two.push_back(it->second);
    return two;
  }

  // Draws the samples `which` in `colour` and reads them back.
  Reading read(const QColor &colour, const std::vector<std::size_t> &which) const {
    sheet_.fill(background_);
    {
      QPainter painter(&sheet_);
      painter.setFont(font_);
      painter.setPen(colour);
      for (std::size_t i : which)
        painter.drawText(samples_[i].baseline, samples_[i].text);
    }
    Reading reading;
    reading.pen = colour.rgb();
    reading.strongest.assign(samples_.size(), under_);
    for (std::size_t i : which) {
      // The strongest pixel is the darkest or the lightest one, so only
      // those two are weighed; a pixel the glyph leaves as it was adds
      // nothing.
      const QRect &cell = samples_[i].pixels;
      QRgb darkest = under_, lightest = under_;
      double darkestLuminance = underLuminance_, lightestLuminance = underLuminance_;
      for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(sheet_.constScanLine(y));
        for (int x = cell.left(); x <= cell.right(); ++x) {
          const QRgb pixel = line[x] | 0xff000000u;
          if (pixel == under_)
            continue;
          const double l = Luminance(pixel);
          if (l < darkestLuminance) {
            darkestLuminance = l;
            darkest = pixel;
          }
          if (l > lightestLuminance) {
            lightestLuminance = l;
            lightest = pixel;
          }
        }
      }
      const double fromDark = Contrast(darkestLuminance, underLuminance_);
      const double fromLight = Contrast(lightestLuminance, underLuminance_);
      reading.strongest[i] = fromDark >= fromLight ? darkest : lightest;
      reading.weakest = std::min(reading.weakest, std::max(fromDark, fromLight));
    }
    return reading;
  }

  QFont font_;
  qreal ratio_;
  QColor background_;
  QRgb under_;
  double underLuminance_;
  std::vector<Sample> samples_;
  std::vector<std::size_t> all_;
  // One sheet for every drawing of this search.
  mutable QImage sheet_;
};

// Working a colour out draws a few dozen glyphs two or three times; every
// result field of a window asks the same question, so it is asked once.
QColor Remembered(const QString &key, const std::function<QColor()> &work) {
  static QHash<QString, QColor> known;
  if (const auto found = known.constFind(key); found != known.constEnd())
    return *found;
  const QColor colour = work();
  known.insert(key, colour);
  return colour;
}

// The palette's disabled grey, moved toward the normal text colour only as
// far as legibility needs, so the field stays greyer than an editable one.
// A palette whose own text colour does not read on its background (it
// happens with hand-made themes) is met with black or white instead.
QColor LegibleGrey(const DrawnText &drawn, const QColor &grey, const QColor &text,
                   const QColor &background) {
  constexpr int kSteps = 64;
  std::vector<QColor> candidates;
  QColor target = text;
  if (Contrast(target, background) < kLegible)
    target = Extreme(background);
  for (int i = 0; i <= kSteps; ++i)
    candidates.push_back(Mix(grey, target, static_cast<double>(i) / kSteps));
  // Should even the text colour fall short as drawn.
  for (int i = 1; i <= kSteps; ++i)
    candidates.push_back(Mix(target, Extreme(background), static_cast<double>(i) / kSteps));
  return drawn.firstLegible(candidates);
}

// Full red, darkened on a light background and lightened on a dark one
// until it reads.
QColor LegibleRed(const DrawnText &drawn, const QColor &background) {
  const bool lightBackground = Extreme(background) == QColor(Qt::black);
  std::vector<QColor> candidates;
  for (int i = 0; i <= 50; ++i) {
    const double lightness = lightBackground ? 0.5 - i * 0.01 : 0.5 + i * 0.01;
    candidates.push_back(QColor::fromHslF(0.0f, 1.0f, static_cast<float>(lightness)).toRgb());
  }
  candidates.push_back(Extreme(background));
  return drawn.firstLegible(candidates);
}

// Sits on the field, remembers whether it warns and works the colours out
// again whenever the field's palette, style or font changes from outside.
class LookKeeper final : public QObject {
public:
  explicit LookKeeper(QLineEdit *field) : QObject(field), field_(field) {
    setObjectName(QString::fromLatin1(kKeeperName));
    field->installEventFilter(this);
  }

  void apply(bool warning) {
    warning_ = warning;
    applying_ = true;
    // Start from what the field would inherit, not from the colours set
    // here last time, so a new palette is seen as it is.
    field_->setPalette(QPalette());
    const QPalette inherited = field_->palette();
    // The normal field background, as an editable field has it: a
    // disabled result keeps the look of a field, only its text is grey.
    const QColor background = inherited.color(QPalette::Active, QPalette::Base);
    const QColor grey = inherited.color(QPalette::Disabled, QPalette::Text);
    const QColor normal = inherited.color(QPalette::Active, QPalette::Text);
    const QFont font = field_->font();
    const qreal ratio = field_->devicePixelRatioF();
    const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                            .arg(font.key())
                            .arg(ratio)
                            .arg(background.name(), grey.name(), normal.name())
                            .arg(warning_);
    const QColor text = Remembered(key, [&] {
      const DrawnText drawn(font, ratio, background);
      return warning_ ? LegibleRed(drawn, background)
                      : LegibleGrey(drawn, grey, normal, background);
    });
    // Only the two disabled roles are set; everything else stays inherited.
    QPalette look;
    look.setColor(QPalette::Disabled, QPalette::Base, background);
    look.setColor(QPalette::Disabled, QPalette::Text, text);
    field_->setPalette(look);
    applying_ = false;
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!applying_ && watched == field_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::FontChange))
      apply(warning_);
    return false;
  }

private:
  QLineEdit *field_;
  bool warning_ = false;
  bool applying_ = false;
};

} // namespace

void ApplyResultLook(QLineEdit *field, bool warning) {
  auto *keeper = dynamic_cast<LookKeeper *>(
      field->findChild<QObject *>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly));
  if (!keeper)
    keeper = new LookKeeper(field);
  keeper->apply(warning);
}
