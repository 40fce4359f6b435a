#pragma once

class QLineEdit;

// The look of a field that shows a result: disabled and read-only, so it
// still reads as "not editable", but with text that stays legible in any
// palette, light or dark. The colours are worked out from the field's own
// palette, not fixed: its normal field background, and the palette's grey
// for disabled text, darkened or lightened only as far as a contrast of
// 4.5:1 (the usual figure for body text) needs for the text as it is drawn
// in the field's font, whose smoothed small glyphs fall short of their
// colour. `warning` turns the text into a red of the same legibility, dark
// red on a light field and light red on a dark one.
//
// The look follows the palette: a later change of the palette, the style or
// the font works the colours out again, with the same `warning`. A disabled entry
// field may wear it too; an enabled field keeps its normal colours.
void ApplyResultLook(QLineEdit *field, bool warning);
