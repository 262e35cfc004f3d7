#pragma once

#include <QDialog>

#include <memory>

class Ui_KeyboardShortcuts;

namespace zorvane {

//! The Help menu's modal list of the viewers' mouse and key controls; it holds no state.
class KeyboardShortcuts : public QDialog {
  Q_OBJECT

 public:
  explicit KeyboardShortcuts(QWidget* parent);
  ~KeyboardShortcuts() override;

 private:
  std::unique_ptr<Ui_KeyboardShortcuts> ui_;
};

}  // namespace zorvane
