#pragma once

#include "core/EditValue.h"

class QLineEdit;

// The design core's view of an entry field, over a real QLineEdit.
class LineEditField : public vimo::EntryField {
public:
  explicit LineEditField(QLineEdit *edit) : edit_(edit) {}
  std::string Text() const override;
  void SetText(const std::string &text) override;
  void SetFocus() override;
  void SelectAll() override;

private:
  QLineEdit *edit_;
};
