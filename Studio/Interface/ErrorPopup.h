#pragma once

#include <QErrorMessage>
#include <QString>
#include <QStringList>

namespace zorvane {

//! The main window's popup for warnings and errors. It queues messages as QErrorMessage
//! does, but a message identical to one still waiting to be read (shown, or queued behind
//! the one shown) is not queued again: a warning logged at every open and every run makes
//! one popup, not one per occurrence. GUI thread only.
class ErrorPopup : public QErrorMessage {
  Q_OBJECT

 public:
  explicit ErrorPopup(QWidget* parent = nullptr);

  //! Takes `text` as waiting to be read and returns true, unless an identical text is
  //! already waiting: then false, and it is not to be shown again.
  bool take(const QString& text);
  //! Closes the popup for good: the message shown and every message queued behind it are
  //! dropped (closing a QErrorMessage would only show the next one).
  void discard();

 protected:
  //! The message shown was read: the next one, if any, shows.
  void done(int result) override;

 private:
  //! The texts given and not yet read, oldest (the one shown) first.
  QStringList waiting_;
};

}  // namespace zorvane
