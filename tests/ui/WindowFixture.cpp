#include "WindowFixture.h"

#include "ui/common/AnalysisJobs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMenu>
#include <QStyleHints>
#include <QTest>

namespace {

// Counts the events delivered anywhere in the program, but for the
// watcher's heartbeat, which ticks whether or not the window has work.
class EventCounter : public QObject {
public:
  explicit EventCounter(const DialogWatcher *watcher) : watcher_(watcher) {
    qApp->installEventFilter(this);
  }
  ~EventCounter() override { qApp->removeEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject *to, QEvent *e) override {
    // A delivery from a job off the window's thread is counted without a
    // look at it: Qt's queue orders its writing before this read, but Qt is
    // not built with ThreadSanitizer, which sees the order only once the
    // jobs' own receiver takes the event.
    if (qobject_cast<AnalysisJobs *>(to)) {
      ++count;
      return false;
    }
    if (!(e->type() == QEvent::Timer && watcher_ && watcher_->isHeartbeat(to)))
      ++count;
    return false;
  }

private:
  const DialogWatcher *watcher_;
};

// Two empty rounds in a row: one could fall between a timer that fires and
// the event it posts, or a job off the window's thread and its delivery. The bound only ends a wait
// that never comes to rest; the response window's band and details, worked out after the curves,
// take a few seconds under the sanitizers and qemu-aarch64.
constexpr int kQuietRounds = 2;
constexpr int kSettleBoundMs = kWindowWaitMs;

} // namespace

QStringList ResultTexts(const QWidget *form) {
  QStringList out;
  for (const char *n : kResultFields)
    out << Control<QLineEdit>(form, n)->text();
  return out;
}

QMenu *ActiveMenu() {
  return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QAction *MenuItem(const QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text || (a->menu() && a->menu()->title() == text))
      return a;
  return nullptr;
}

void WindowFixture::openWindow() {
  // Short, so that the wait a list needs after opening (see chooseOpen) is short too.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(50);
  QLocale::setDefault(QLocale::c());
  watcher = std::make_unique<DialogWatcher>();
  form = std::make_unique<TForm1>(nullptr, [w = watcher.get()] { w->sound(); });
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void WindowFixture::closeWindow() {
  form.reset();
  settle();
  watcher.reset();
  QLocale::setDefault(QLocale::c());
}

void WindowFixture::settle() {
  EventCounter events(watcher.get());
  const QDeadlineTimer bound(kSettleBoundMs);
  int quiet = 0;
  while (quiet < kQuietRounds && !bound.hasExpired()) {
    const int before = events.count;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A box that is up waits for the watcher's answer; work off the
    // window's thread is still to deliver.
    const bool idle = events.count == before && !QApplication::activeModalWidget() &&
                      AnalysisJobs::undeliveredAnywhere() == 0;
    quiet = idle ? quiet + 1 : 0;
    // Leaves the cores to the jobs rather than spin.
    if (AnalysisJobs::undeliveredAnywhere() > 0)
      QTest::qSleep(1);
  }
  QVERIFY2(quiet == kQuietRounds, "the window did not come to rest");
}

void WindowFixture::selectField(QLineEdit *field) {
  QTRY_VERIFY(form->isActiveWindow()); // back from any message box
  QVERIFY(field->isEnabled());
  QTest::mouseClick(field, Qt::LeftButton);
  QVERIFY(field->hasFocus());
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(field->selectedText(), field->text());
}

void WindowFixture::type(QLineEdit *field, const QString &text) {
  selectField(field);
  if (QTest::currentTestFailed())
    return;
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

void WindowFixture::tabOut(const char *field) {
  QTest::keyClick(edit(field), Qt::Key_Tab);
}

void WindowFixture::pressEnter(const char *field) {
  QTest::keyClick(edit(field), Qt::Key_Return);
}

void WindowFixture::choose(const char *listName, int index) {
  QComboBox *l = list(listName);
  QTRY_VERIFY(form->isActiveWindow());
  QTest::mouseClick(l, Qt::LeftButton);
  chooseOpen(l, index);
}

void WindowFixture::chooseOpen(QComboBox *l, int index) {
  QTRY_VERIFY(l->view()->isVisible());
  // A list opened by a press ignores a release that follows too quickly, until
  // its timer has run out and been handled. On a loaded machine the timer can
  // run out during the wait's last sleep, after its last pass of the event
  // loop: one more pass handles it.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
  QCoreApplication::processEvents();
  QAbstractItemView *v = l->view();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                    v->visualRect(v->model()->index(index, 0)).center());
  QTRY_VERIFY(!v->isVisible());
  QCOMPARE(l->currentIndex(), index);
}

void WindowFixture::focusList(const char *name) {
  QComboBox *l = list(name);
  QTRY_VERIFY(form->isActiveWindow());
  QTest::mouseClick(l, Qt::LeftButton);
  QTRY_VERIFY(l->view()->isVisible());
  QTest::keyClick(l->view(), Qt::Key_Escape);
  QTRY_VERIFY(!l->view()->isVisible());
  QTRY_VERIFY(l->hasFocus());
}

QWidget *WindowFixture::focusControl(const char *name) {
  QWidget *target = w(name);
  if (qobject_cast<QComboBox *>(target))
    focusList(name);
  else
    selectField(static_cast<QLineEdit *>(target));
  return target;
}

void WindowFixture::rightClick(QWidget *target, QPoint at) {
  if (at.isNull())
    at = target->rect().center();
  QWidget *top = target->window();
  QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, target->mapTo(top, at));
}

void WindowFixture::pickByMouse(const QString &path) {
  for (const QString &step : path.split(QLatin1Char('/'))) {
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = ActiveMenu()));
    QAction *wanted = MenuItem(menu, step);
    QVERIFY2(wanted, qPrintable(step));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
    if (wanted->menu())
      QTRY_VERIFY(ActiveMenu() == wanted->menu());
  }
  QTRY_VERIFY(!QApplication::activePopupWidget());
}

void WindowFixture::pickByKeyboard(const QString &path) {
  for (const QString &step : path.split(QLatin1Char('/'))) {
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = ActiveMenu()));
    QAction *wanted = MenuItem(menu, step);
    QVERIFY2(wanted, qPrintable(step));
    // Down wraps round: more presses than any menu has items reach every
    // item that can be reached.
    for (int i = 0; i < 30 && menu->activeAction() != wanted; ++i)
      QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), wanted);
    QTest::keyClick(menu, wanted->menu() ? Qt::Key_Right : Qt::Key_Return);
    if (wanted->menu())
      QTRY_VERIFY(ActiveMenu() == wanted->menu());
  }
}
