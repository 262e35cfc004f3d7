/*
 * Builds the shortcut list from its generated form as a modal dialog whose close button goes
 * through the usual dialog close.
 */
#include "Interface/KeyboardShortcuts.h"

#include "ui_KeyboardShortcuts.h"

namespace zorvane {

KeyboardShortcuts::KeyboardShortcuts(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui_KeyboardShortcuts>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog);
  setModal(true);
  setObjectName("keyboard_shortcuts");
  connect(ui_->close, &QPushButton::clicked, this, &QDialog::close);
}

KeyboardShortcuts::~KeyboardShortcuts() = default;

}  // namespace zorvane
