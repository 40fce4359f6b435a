#pragma once

#include "ui/common/DesignSnapshot.h"

#include <QObject>

#include <string>

// The one design of a run, which both windows show and change: the design
// the main window stored (the frequency and capacitors last read from its
// fields, the resistors sized from them, the type and order its lists
// show), the choices (the series, the two tolerances and the capacitor
// series of the design menu, the op-amp of the response window) and the
// decimal separator numbers are read and written with.
//
// It holds values only: it reads no field, computes nothing and keeps no
// text. A window writes what it read; every view, menu and copy reads the
// model at the moment it shows something, and changed() tells the views
// that follow it (the response window, the warning colour) that the design
// is another one now.
class DesignModel : public QObject {
  Q_OBJECT

public:
  // The part of the design a write changed.
  enum class Part { Stored, Choices, Separator };
  Q_ENUM(Part)

  explicit DesignModel(QObject *parent = nullptr);

  const DesignSnapshot &now() const { return now_; }
  const vimo::DesignState &state() const { return now_.state; }
  const vimo::DesignChoices &choices() const { return now_.choices; }
  const std::string &separator() const { return now_.separator; }

  // The design as the main window's last read and sizing left it, for the
  // filter its lists show.
  void store(const vimo::DesignState &state, int typeIndex, int orderIndex, std::string filterName);
  void choose(const vimo::DesignChoices &choices);
  void setSeparator(std::string separator);

signals:
  // After a write that changed something: a stored value is another one
  // bit for bit (a -0 read over 0 included), a choice or the separator is
  // another one. A write of what the model already holds says nothing.
  void changed(DesignModel::Part part);

private:
  DesignSnapshot now_;
};
