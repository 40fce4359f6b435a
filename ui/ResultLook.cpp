#include "ui/ResultLook.h"

#include "core/StageCalc.h"
#include "ui/ColourMix.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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
      : font_(font), ratio_(ratio), background_(background) {
    const QFontMetrics metrics(font_);
    // Room around each sample, so no glyph reaches into its neighbour's.
    pad_ = metrics.height() / 2 + 2;
    ascent_ = metrics.ascent();
    cell_ = QSize(metrics.horizontalAdvance(QString::fromLatin1(vimo::kComplexText)) + 2 * pad_,
                  metrics.height() + 2 * pad_);
    digitWidth_ = metrics.maxWidth() + 2 * pad_;
  }

  // The weakest strongest pixel of the samples drawn in `colour`.
  double weakestContrast(const QColor &colour) const {
    // Glyphs are placed at quarters of a device pixel.
    constexpr int kPlaces = 4;
    const int rowWidth = std::max(cell_.width(), 10 * digitWidth_);
    QPixmap sheet(QSize(rowWidth, 2 * kPlaces * cell_.height()) * ratio_);
    sheet.setDevicePixelRatio(ratio_);
    sheet.fill(background_);
    {
      QPainter painter(&sheet);
      painter.setFont(font_);
      painter.setPen(colour);
      for (int place = 0; place < kPlaces; ++place) {
        const double shift = place / (kPlaces * ratio_);
        const int complexRow = 2 * place, digitRow = 2 * place + 1;
        painter.drawText(QPointF(pad_ + shift, complexRow * cell_.height() + pad_ + ascent_),
                         QString::fromLatin1(vimo::kComplexText));
        for (int digit = 0; digit < 10; ++digit)
          painter.drawText(QPointF(digit * digitWidth_ + pad_ + shift,
                                   digitRow * cell_.height() + pad_ + ascent_),
                           QString(QChar(u'0' + digit)));
      }
    }
    const QImage drawn = sheet.toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb under = background_.rgb();
    const double underLuminance = Luminance(under);
    const auto strongest = [&drawn, under, underLuminance, this](QRect logical) {
      const QRect device =
          QRect(logical.topLeft() * ratio_, logical.size() * ratio_).intersected(drawn.rect());
      // The strongest pixel is the darkest or the lightest one, so only those
      // two are weighed; a pixel the glyph leaves as it was adds nothing.
      double darkest = underLuminance, lightest = underLuminance;
      for (int y = device.top(); y <= device.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        for (int x = device.left(); x <= device.right(); ++x)
          if (line[x] != under) {
            const double l = Luminance(line[x]);
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
          }
      }
      return std::max(Contrast(darkest, underLuminance), Contrast(lightest, underLuminance));
    };
    double weakest = 21;
    for (int place = 0; place < kPlaces; ++place) {
      weakest = std::min(weakest, strongest(QRect(QPoint(0, 2 * place * cell_.height()), cell_)));
      for (int digit = 0; digit < 10; ++digit)
        weakest =
            std::min(weakest, strongest(QRect(digit * digitWidth_, (2 * place + 1) * cell_.height(),
                                              digitWidth_, cell_.height())));
    }
    return weakest;
  }

  // The first of `candidates`, ordered by growing contrast, that reads as
  // drawn; the last one when none does.
  QColor firstLegible(const std::vector<QColor> &candidates) const {
    // A drawn pixel lies between the background and the colour, so only a
    // colour that reads by itself can; past that point, halving.
    std::size_t low = 0;
    while (low < candidates.size() && Contrast(candidates[low], background_) < kLegible)
      ++low;
    std::size_t high = candidates.size() - 1;
    if (low > high || weakestContrast(candidates[high]) < kLegible)
      return candidates.back();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (weakestContrast(candidates[middle]) >= kLegible)
        high = middle;
      else
        low = middle + 1;
    }
    return candidates[high];
  }

private:
  QFont font_;
  qreal ratio_;
  QColor background_;
  QSize cell_;
  int digitWidth_ = 0;
  int pad_ = 0;
  int ascent_ = 0;
};

// Working a colour out draws a few dozen glyphs a few times over; every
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
