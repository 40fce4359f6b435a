#include "ui/ResultLook.h"

#include "ui/ColourMix.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Body text reads at 4.5:1 against its background (WCAG's level AA).
constexpr double kLegible = 4.5;
constexpr auto kKeeperName = "ResultLookKeeper";

// Relative luminance of an sRGB colour: each channel back to linear light,
// weighted by how bright the eye finds red, green and blue.
double Luminance(const QColor &c) {
  const auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double Contrast(const QColor &a, const QColor &b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palette's disabled grey, moved toward the normal text colour only as
// far as legibility needs, so the field stays greyer than an editable one.
// A palette whose own text colour does not read on its background (it
// happens with hand-made themes) is met with black or white instead, one of
// which always gives more than 4.5:1.
QColor LegibleGrey(const QColor &grey, const QColor &text, const QColor &background) {
  QColor target = text;
  if (Contrast(target, background) < kLegible)
    target = Contrast(Qt::black, background) > Contrast(Qt::white, background) ? QColor(Qt::black)
                                                                               : QColor(Qt::white);
  constexpr int kSteps = 64;
  for (int i = 0; i < kSteps; ++i) {
    const QColor mixed = Mix(grey, target, static_cast<double>(i) / kSteps);
    if (Contrast(mixed, background) >= kLegible)
      return mixed;
  }
  return target;
}

// Full red, darkened on a light background and lightened on a dark one
// until it reads.
QColor LegibleRed(const QColor &background) {
  const bool lightBackground = Contrast(Qt::black, background) > Contrast(Qt::white, background);
  for (int i = 0; i <= 50; ++i) {
    const double lightness = lightBackground ? 0.5 - i * 0.01 : 0.5 + i * 0.01;
    const QColor red = QColor::fromHslF(0.0f, 1.0f, static_cast<float>(lightness)).toRgb();
    if (Contrast(red, background) >= kLegible)
      return red;
  }
  return lightBackground ? QColor(Qt::black) : QColor(Qt::white);
}

// Sits on the field, remembers whether it warns and works the colours out
// again whenever the field's palette or style changes from outside.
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
    const QColor text =
        warning_ ? LegibleRed(background)
                 : LegibleGrey(inherited.color(QPalette::Disabled, QPalette::Text),
                               inherited.color(QPalette::Active, QPalette::Text), background);
    // Only the two disabled roles are set; everything else stays inherited.
    QPalette look;
    look.setColor(QPalette::Disabled, QPalette::Base, background);
    look.setColor(QPalette::Disabled, QPalette::Text, text);
    field_->setPalette(look);
    applying_ = false;
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!applying_ && watched == field_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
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
