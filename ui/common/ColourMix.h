#pragma once

class QColor;

// The colour a fraction `t` of the way from `from` to `to`, channel by
// channel in sRGB, rounded to whole 8-bit values (0 gives `from`, 1 gives
// `to`; the result is opaque). The result look grades its greys with it and
// the response plot its grid and ideal curve.
QColor Mix(const QColor &from, const QColor &to, double t);
