/*
 * Fits a font by trial measurement: each candidate size is checked against the sizes the form's
 * controls have at that moment, so the form must be laid out first, and it is itself left
 * unchanged.
 */
#include "ui/main/FontFit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace {

// The width a closed list gives the text of its current item: the style's
// text area, less the pixel on each side that the item's label keeps.
int ItemRoom(const QComboBox *list) {
  QStyleOptionComboBox option;
  option.initFrom(list);
  option.editable = list->isEditable();
  option.frame = list->hasFrame();
  const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, list);
  return field.width() - 2;
}

bool Fits(const QWidget *form, const QFont &font) {
  const QFontMetrics metrics(font);
  for (const QLabel *label : form->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect room = label->contentsRect();
    if (metrics.horizontalAdvance(label->text()) > room.width() || metrics.height() > room.height())
      return false;
  }
  for (const QComboBox *list :
       form->findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly)) {
    const int room = ItemRoom(list);
    // Every item is measured, not just the current one, since a later choice can bring a longer
    // text into the same room.
    for (int i = 0; i < list->count(); ++i)
      if (metrics.horizontalAdvance(list->itemText(i)) > room)
        return false;
  }
  return true;
}

} // namespace

// `smallest` is returned unmeasured: with 10 and 7, the sizes 10, 9 and 8 are tried and 7 is the
// fallback.
QFont FittingFont(const QWidget *form, QFont face, int largest, int smallest) {
  for (int size = largest; size > smallest; --size) {
    face.setPixelSize(size);
    if (Fits(form, face))
      return face;
  }
  face.setPixelSize(smallest);
  return face;
}
