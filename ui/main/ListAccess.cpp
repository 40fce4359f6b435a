/*
 * Gives non-editable combo boxes an accessible interface of their own through a factory registered
 * with QAccessible. The factory declines other objects by returning null, which leaves them to
 * Qt's other factories. The interface keeps no copy of the list's state: name, value and popup
 * state are read from the widget at each query.
 */
#include "ui/main/ListAccess.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// A closed list as a screen reader sees it: a combo box with its name, its
// description, its current item as the value, its popup list as its one
// child, and the action that opens that list.
class NamedList final : public QAccessibleWidget {
public:
  explicit NamedList(QComboBox *list) : QAccessibleWidget(list, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value)
      return list()->currentText();
    // A list without an accessible name falls back on its current item, so it is not announced
    // nameless.
    if (t == QAccessible::Name && list()->accessibleName().isEmpty())
      return list()->currentText();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = list()->view()->isVisible();
    s.collapsed = !s.expanded;
    return s;
  }

  int childCount() const override { return 1; }
  QAccessibleInterface *child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    // Compared by the object behind the interface, so the answer matches `child`: 0 for the
    // popup's view, -1 for anything else, null included.
    return child && child->object() == list()->view() ? 0 : -1;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString &action) override {
    // Pressing opens the popup too, as a click on a closed list does.
    if (action == showMenuAction() || action == pressAction())
      list()->showPopup();
    else
      QAccessibleWidget::doAction(action);
  }

private:
  // The cast holds because the constructor accepts only a QComboBox.
  QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *ListFactory(const QString &className, QObject *object) {
  if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
    if (auto *list = qobject_cast<QComboBox *>(object); list && !list->isEditable())
      return new NamedList(list);
  return nullptr;
}

} // namespace

void NameListsByTheirAccessibleName() {
  // A static local is initialised once, so later calls register no second factory.
  static const bool installed = [] {
    QAccessible::installFactory(ListFactory);
    return true;
  }();
  (void)installed;
}
