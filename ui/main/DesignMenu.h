#pragma once

#include <QList>
#include <QObject>

class DesignModel;
class QAction;
class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

// The window's one menu: copy the design table, the SPICE netlist or the
// parts list of the design the result fields show, open the response window, choose the
// standard series, the two part tolerances and the capacitor series, have
// the capacitors chosen from it, and quit.
//
// It opens on a right-click anywhere on the window, or with the Menu key or
// Shift+F10 from any control; in an entry field the field's own edit menu
// opens instead, with the design items below a separator. A popup takes the
// focus without leaving the field (see EntryEdit), so opening and closing
// the menu reads nothing and recomputes nothing. The choices are the design
// model's: the menu shows them and writes a pick into the model. They last
// for the run; nothing is written to disk.
//
// Only what the shortcuts need exists from the start; the menu itself is
// built the first time it opens.
class DesignMenu : public QObject {
  Q_OBJECT

public:
  DesignMenu(QWidget *window, DesignModel *model);
  ~DesignMenu() override;

  // The field's right-click and keyboard menu becomes its edit menu with
  // the design items added below.
  void addEntryField(QLineEdit *field);

  // "Choose Capacitors" (Ctrl+Shift+K), which only asks: the window does
  // the choosing (capacitorsRequested). Another window of the program adds
  // it to answer the shortcut there too.
  QAction *chooseCapacitorsAction() const { return chooseCapacitors_; }

signals:
  // "Choose Capacitors" was picked or its shortcut pressed.
  void capacitorsRequested();
  // "Response" was picked, or Ctrl+R pressed.
  void responseRequested();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void popupAt(const QPoint &globalPos);
  void popupEntryMenu(QLineEdit *field, const QPoint &globalPos);
  // The Menu key and Shift+F10: the menu of whichever control has the focus.
  void popupForFocus();
  void ensureBuilt();
  void addDesignItems(QMenu *menu);
  // Texts that carry numbers follow the separator of the moment, and the
  // check marks the model's choices.
  void updateTexts();
  // The copy items are disabled while there is nothing to copy.
  void updateCopyItems();
  void copyDesign();
  void copySpiceDeck();
  void copyPartsList();

  QWidget *window_;
  DesignModel *model_;
  QList<QLineEdit *> entryFields_;
  QAction *copyDesign_ = nullptr;
  QAction *copyDeck_ = nullptr;
  QAction *copyParts_ = nullptr;
  QAction *response_ = nullptr;
  QAction *quit_ = nullptr;
  QAction *chooseCapacitors_ = nullptr;
  // Built on first use.
  QAction *copyDesignItem_ = nullptr;
  QAction *copyDeckItem_ = nullptr;
  QAction *copyPartsItem_ = nullptr;
  QMenu *menu_ = nullptr;
  QMenu *seriesMenu_ = nullptr;
  QMenu *resistorMenu_ = nullptr;
  QMenu *capacitorMenu_ = nullptr;
  QMenu *capacitorSeriesMenu_ = nullptr;
};
