#pragma once

#include <QString>

class QWidget;

// A modal message with the stop icon and one "OK" button centred below the
// text, which has the focus and answers Enter and Escape. With no parent the
// box is centred on the screen. `reactivate` is made the active window again
// once the box is closed: a parentless box leaves it to the window manager
// which window becomes active next, and the user expects to be back where
// they typed.
void ShowStopMessage(QWidget *parent, const QString &name, const QString &title,
                     const QString &text, QWidget *reactivate);
