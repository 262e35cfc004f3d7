#pragma once

#include <QObject>

#include <initializer_list>

class QWidget;

namespace zorvane {

//! Tells the user's edits of a form from the program's own changes to it. It follows the
//! change signal of every control it watches and sends `edited` for each change, except
//! for the changes made while a `Filling` guard lives: a panel holds one while it fills
//! its form from the project (a project opened, a domain chosen, defaults shown), so that
//! only what the user types, ticks or chooses counts as an edit.
//!
//! The controls followed, each by its change signal: line edits (textChanged), check
//! boxes and radio buttons (toggled), combo boxes (currentTextChanged, so typing into an
//! editable one counts too), spin boxes (valueChanged), sliders (valueChanged) and text
//! editors (textChanged). A deleted control is no longer followed.
//!
//! GUI thread only.
class FormEdits : public QObject {
  Q_OBJECT

 public:
  explicit FormEdits(QObject* parent);

  //! Follows the control's change signal; any other kind of widget is refused (false).
  bool watch(QWidget* control);
  //! Every control of the kinds above inside `form`, apart from those in `except`. The
  //! buttons (push and tool buttons: actions and section headers) and the editors that
  //! spin boxes and combo boxes are made of are left out.
  void watch_form(QWidget* form, std::initializer_list<QWidget*> except = {});

  //! While one lives, the changes of the watched controls are the program's. Guards nest.
  class Filling {
   public:
    explicit Filling(FormEdits& edits);
    ~Filling();
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

   private:
    FormEdits& edits_;
  };

  bool is_filling() const { return filling_ > 0; }

 Q_SIGNALS:
  //! The user changed a watched control.
  void edited();

 private:
  void control_changed();

  int filling_ = 0;
};

}  // namespace zorvane
