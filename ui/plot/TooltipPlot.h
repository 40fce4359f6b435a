#pragma once

#include <QtGlobal>

namespace vimo {
struct ResponseCurve;
}
class QFont;
class QImage;
class QPalette;
class QSize;

// The filter's magnitude response in dB against its DC gain, over F/10 to
// 10·F on a logarithmic axis: the ideal curve (exact parts) and the one
// with the chosen standard values, the −3 dB level and F marked. Drawn in
// the palette's tooltip colours, `logical` pixels large at the device pixel
// ratio `scale`, so that it is sharp on a 2× screen. A null image when the
// curve has no points.
QImage DrawResponsePlot(const vimo::ResponseCurve &curve, const QPalette &palette,
                        const QFont &font, QSize logical, qreal scale);
