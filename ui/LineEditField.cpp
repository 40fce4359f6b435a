#include "ui/LineEditField.h"

#include <QLineEdit>

// Texts cross as UTF-8: anything outside ASCII is then several bytes the
// reader does not know, and is rejected like any other stray character.
std::string LineEditField::Text() const {
  return edit_->text().toStdString();
}

void LineEditField::SetText(const std::string &text) {
  edit_->setText(QString::fromStdString(text));
}

void LineEditField::SetFocus() {
  edit_->setFocus(Qt::OtherFocusReason);
}

void LineEditField::SelectAll() {
  edit_->selectAll();
}
