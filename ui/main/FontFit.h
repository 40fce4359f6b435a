#pragma once

#include <QFont>

class QWidget;

// The window is laid out in fixed pixels for a narrow sans serif 10 pixels
// high. Where the machine lacks the face asked for, the font system puts
// another in its place, often a wider one, and a list item or a label would
// then lose its last characters. This picks, from `largest` pixels down to
// `smallest`, the first size of `face` (as the machine really draws it) at
// which the text of every label and every item of every list placed
// directly on `form` fits its control, and gives `smallest` when none does.
QFont FittingFont(const QWidget *form, QFont face, int largest, int smallest);
