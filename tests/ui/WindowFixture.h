#pragma once

#include "DialogWatcher.h"

#include "ui/main/Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

// The response window's curves, band and details and the tooltips' yields
// come from worker threads. Under qemu on two cores, or under a sanitizer,
// they take many times what they take natively, well past Qt Test's five
// seconds; a wait ends the moment its condition holds, so a generous bound
// costs a passing test nothing and only lets a slow machine finish.
inline constexpr int kWindowWaitMs = 120000;
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kWindowWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
  QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kWindowWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kWindowWaitMs)

class QAction;
class QMenu;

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
QStringList ResultTexts(const QWidget *form);

// The menu that is up, if any.
QMenu *ActiveMenu();
// A menu's item, or its submenu's, by the text the user reads.
QAction *MenuItem(const QMenu *menu, const QString &text);

// The real window as a user meets it, and what a user does with it. A widget
// test derives from this beside QObject, opens the window in init() and
// closes it in cleanup(). The helpers check as they go (a click must give the
// focus, a list must open); after a failed check they return early, so a
// caller that goes on should look at QTest::currentTestFailed().
class WindowFixture {
protected:
  // In the C locale, with the sound hook writing into the watcher's log;
  // shown and waited for until it is exposed and active.
  void openWindow();
  // Closes the window and lets the watcher answer any box left over.
  void closeWindow();

  // Runs the event loop until nothing is left to deliver: posted events,
  // zero timers, window-system events and the boxes they open, and what the
  // analyses off the window's thread bring back, have all been handled. Used where a test checks
  // that something did not happen; the bound only turns a window that never comes to rest into a
  // failure.
  void settle();

  template <class T = QWidget> T *w(const char *name) const { return Control<T>(form.get(), name); }
  QLineEdit *edit(const char *name) const { return w<QLineEdit>(name); }
  QComboBox *list(const char *name) const { return w<QComboBox>(name); }
  QStringList results() const { return ResultTexts(form.get()); }

  // A click puts the caret in the field, Ctrl+A selects what it holds.
  void selectField(QLineEdit *field);
  // Replaces the field's text by typing it, key by key.
  void type(QLineEdit *field, const QString &text);
  void type(const char *field, const QString &text) { type(edit(field), text); }
  // Leaves a field with Tab, or reads it with Enter.
  void tabOut(const char *field);
  void pressEnter(const char *field);

  // Opens a list with a click and picks the item with another.
  void choose(const char *listName, int index);
  // Picks an item of a list whose popup is open, by mouse.
  void chooseOpen(QComboBox *list, int index);
  // Gives a list the focus with a real click: it opens, Escape closes it.
  void focusList(const char *name);
  // Gives a control the focus as a user does: a list as focusList does, a
  // field as selectField does.
  QWidget *focusControl(const char *name);

  // A right-click as the window system delivers it: through the window that
  // holds the target (either window), so Qt makes the context-menu event the
  // way it does for a user.
  void rightClick(QWidget *target, QPoint at = {});
  // Picks an item of the menu that is up, a submenu's as "Submenu/Item":
  // by mouse, then waits until every menu has closed; or with the arrow
  // keys, Right into a submenu and Enter, leaving it to the caller to check
  // what is still up.
  void pickByMouse(const QString &path);
  void pickByKeyboard(const QString &path);

  // Chebyshev 3 dB 6-Pole: all three stages, every capacitor field enabled.
  void chebyshev6() {
    choose("F_Type", 5);
    choose("F_Pole", 3);
  }

  std::unique_ptr<DialogWatcher> watcher;
  std::unique_ptr<TForm1> form;
};
