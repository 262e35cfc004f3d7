#pragma once

#include <QErrorMessage>
#include <QString>
#include <QStringList>

namespace zorvane {

//! The main window's popup for warnings and errors. A message identical to one still
//! waiting to be read is not taken again: a warning logged at every open and every run makes
//! one popup, not one per occurrence. A message that comes while the popup shows earlier ones
//! is shown at once, above them (`with_shown`, `take_off_screen`, `showing`): the popup
//! answers what the user did last, and nothing shown goes unread. GUI thread only.
class ErrorPopup : public QErrorMessage {
  Q_OBJECT

 public:
  explicit ErrorPopup(QWidget* parent = nullptr);

  //! Takes `text` as waiting to be read and returns true, unless an identical text is
  //! already waiting: then false, and it is not to be shown again.
  bool take(const QString& text);
  //! What the popup is to show with `text`: `text` alone while it shows nothing, else `text`
  //! above the messages it shows.
  QString with_shown(const QString& text) const;
  //! Takes what the popup shows off the screen, to be shown again with a new message: the
  //! messages stay waiting to be read.
  void take_off_screen();
  //! The popup was given `text` to show (it shows it unless the user silenced its kind).
  void showing(const QString& text);
  //! Closes the popup for good: the message shown and every message queued behind it are
  //! dropped (closing a QErrorMessage would only show the next one).
  void discard();

 protected:
  //! The messages shown were read: the next one, if any, shows.
  void done(int result) override;

 private:
  //! The texts given and not yet read, oldest first.
  QStringList waiting_;
  //! The text on the screen (empty while the popup is hidden).
  QString shown_;
};

}  // namespace zorvane
