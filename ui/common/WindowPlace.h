#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where the window's frame goes: at `wanted` when the whole frame fits the
// screen's available area there, otherwise moved by as little as it takes
// to lie wholly inside that area (its top-left corner kept on the area when
// the frame is larger than the area). All in the screen's logical pixels,
// which is what a scale factor or a font DPI changes.
QPoint PlaceInside(const QRect &available, const QSize &frame, QPoint wanted);

// Moves the window there on the screen under `wanted`, or the primary one
// when no screen holds that point. A window whose frame is not known yet (a
// window manager draws it after the window is shown) is placed again when
// the frame first shows, once.
void PlaceWindow(QWidget *window, QPoint wanted);
