/*
 * Blends red, green and blue separately; halves round away from zero, so 0 to 255 at 0.5 gives
 * 128.
 */
#include "ui/common/ColourMix.h"

#include <QColor>

#include <cmath>

QColor Mix(const QColor &from, const QColor &to, double t) {
  const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()));
}
