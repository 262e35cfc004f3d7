/*
 * Holds the two style sheets for run buttons and puts one of them on a button. Each sheet has a
 * base rule followed by state rules; the pressed rule stands after the hover rule because a button
 * being clicked usually matches both, and of equally specific rules the later one wins. The header
 * has to be included here: its extern declarations give these const strings external linkage,
 * without which other files could not link to them.
 */
#include "Interface/Style.h"

#include <QPushButton>

namespace zorvane {

// Each rule is indented by two blanks and each declaration by four; the texts start with
// a line end and end with two blanks.
const QString normal_button_ss = QStringLiteral(
    "\n"
    "  QPushButton{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:0.960227, stop:0 rgba(221, 221, "
    "221, 255), stop:0.155779 rgba(238, 238, 238, 255), stop:1 rgba(192, 194, 194, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "  }\n"
    "\n"
    "  QPushButton:hover{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(195, 195, 195, 255), "
    "stop:0.253769 rgba(206, 206, 206, 255), stop:1 rgba(185, 185, 185, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "  }\n"
    "\n"
    "  QPushButton:pressed{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(150, 150, 150, 255), "
    "stop:0.753769 rgba(206, 206, 206, 255), stop:1 rgba(185, 185, 185, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "  }\n"
    "  ");

// The red gradients run from top to bottom, dark at both edges and brighter between. Red goes from
// 98 to 128 at rest, from 80 to 110 under the mouse and from 50 to 80 when pressed, so each of
// these states is darker than the one before. The disabled and pressed rules set no text color, so
// the white of the base rule still applies.
const QString abort_button_ss = QStringLiteral(
    "\n"
    "  QPushButton{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(98, 0, 0, 255), "
    "stop:0.299435 rgba(128, 0, 0, 255), stop:0.491525 rgba(128, 0, 0, 255), stop:1 rgba(98, 0, 0, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "    color: white;\n"
    "  }\n"
    "\n"
    "  QPushButton:disabled{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:0.960227, stop:0 rgba(128, 128, "
    "128, 255), stop:0.155779 rgba(96, 96, 96, 255), stop:1 rgba(96, 96, 96, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "  }\n"
    "\n"
    "  QPushButton:hover{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(80, 0, 0, 255), "
    "stop:0.299435 rgba(110, 0, 0, 255), stop:0.491525 rgba(110, 0, 0, 255), stop:1 rgba(80, 0, 0, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "    color: white;\n"
    "  }\n"
    "\n"
    "  QPushButton:pressed{\n"
    "    background-color: qlineargradient(spread:pad, x1:0.5, y1:0, x2:0.5, y2:1, stop:0 rgba(50, 0, 0, 255), "
    "stop:0.299435 rgba(80, 0, 0, 255), stop:0.491525 rgba(80, 0, 0, 255), stop:1 rgba(50, 0, 0, 255));\n"
    "    border-radius: 4px;\n"
    "    border: 1px solid rgb(90, 90, 90);\n"
    "  }\n"
    "  ");

void Style::apply_normal_button_style(QPushButton* button) {
  // The sheet sets no min-height, so this minimum stays in force.
  button->setMinimumHeight(22);
  button->setStyleSheet(normal_button_ss);
}

void Style::apply_abort_button_style(QPushButton* button) {
  button->setMinimumHeight(22);
  button->setStyleSheet(abort_button_ss);
}

}  // namespace zorvane
