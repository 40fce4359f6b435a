#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures, read straight as PNG. Asking Qt to recognise an
// image's format makes it load and ask every image plugin on the machine
// (GIF, ICO, JPEG with its library) at start, for pictures that are all
// PNG and built into the program; naming the format and turning the
// recognition off reads them with Qt's own PNG reader alone.

// One PNG from the resources; a null image when it is missing or damaged.
QImage ReadPng(const QString &path);

// The program icon as the window carries it: the drawings of 16 to 64
// pixels the resources hold, each read when it is asked for. The larger
// ones and the scalable drawing are the desktop's, never read here.
QIcon ProgramIcon();

// The stage circuit for a screen of the given device pixel ratio: the
// drawing made at twice the size when the ratio is above 1, so that it is
// sharp there and still 233 × 153 in the window's own units.
QPixmap SchematicPixmap(qreal devicePixelRatio);
