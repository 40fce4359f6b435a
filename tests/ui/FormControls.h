#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

// The window's controls, found by the names the user's grid gives them.
inline const char *const kResultFields[] = {"R11Edit",  "R12Edit", "Rfb1Edit", "R21Edit", "R22Edit",
                                            "Rfb2Edit", "R31Edit", "R32Edit",  "Rfb3Edit"};

template <class T = QWidget> T *Control(const QWidget *form, const char *name) {
  T *found = form->findChild<T *>(QString::fromLatin1(name));
  if (!found)
    qFatal("no control %s", name);
  return found;
}

// The nine result texts: R1, R2, Rfb of stage 1, then stages 2 and 3.
inline QStringList ResultTexts(const QWidget *form) {
  QStringList out;
  for (const char *n : kResultFields)
    out << Control<QLineEdit>(form, n)->text();
  return out;
}
