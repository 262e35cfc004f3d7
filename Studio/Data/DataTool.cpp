/*
 * Fills the subjects, landmark and notes editors from the session and writes the user's edits back
 * into it. set_session ties the controls to one session, and the session's change signal leads
 * back to the table updates. An edit in a table cell or in the subject notes goes to the subject
 * first, then the other view of the same text is refreshed. Filling a widget can emit the same
 * signals as typing, so fills run with the edit handler disconnected, with signals blocked or
 * under a FormEdits guard. Row i of the subjects table stands for shape i throughout.
 */
#include "Data/DataTool.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

#include "Analyze/Shape.h"
#include "Data/LandmarkItemDelegate.h"
#include "Data/LandmarkTableModel.h"
#include "Interface/CustomSlider.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/StringMap.h"
#include "Project/Subject.h"
#include "Utils/FormEdits.h"
#include "ui_DataTool.h"

namespace zorvane {

#ifdef Q_OS_MACOS
// Qt reports the Command key as the Control modifier on macOS, so the help texts name that key
// there.
const QString click_message = QString::fromUtf8("\u2318+click");
#else
const QString click_message = QString("ctrl+click");
#endif

namespace {

//! A section's open button shows or hides its content; a click anywhere on its header
//! flips the open button.
void connect_section(QPushButton* header, QToolButton* open_button, QWidget* content) {
  // toggled reports each change of the checked state, so the content follows the button whether
  // the user or a setChecked call flipped it.
  QObject::connect(open_button, &QToolButton::toggled, content, &QWidget::setVisible);
  QObject::connect(header, &QPushButton::clicked, open_button, &QToolButton::toggle);
}

//! A subject's value under a column title, empty when it has none.
QString cell_text(const StringMap& values, const std::string& header) {
  const auto found = values.find(header);
  return found == values.end() ? QString() : QString::fromStdString(found->second);
}

}  // namespace

DataTool::DataTool(Preferences& prefs) : preferences_(prefs), ui_(std::make_unique<Ui_DataTool>()) {
  ui_->setupUi(this);

  connect(ui_->add_button, &QToolButton::clicked, this, &DataTool::import_button_clicked);
  connect(ui_->delete_button, &QToolButton::clicked, this, &DataTool::delete_button_clicked);

  connect_section(ui_->table_header, ui_->table_open_button, ui_->table_content);
  connect_section(ui_->landmarks_header, ui_->landmarks_open_button, ui_->landmarks_content);
  connect_section(ui_->constraints_header, ui_->constraints_open_button, ui_->constraints_content);
  connect_section(ui_->notes_header, ui_->notes_open_button, ui_->notes_content);
  connect(ui_->landmarks_open_button, &QToolButton::toggled, this, &DataTool::handle_landmark_mode_changed);
  connect(ui_->constraints_open_button, &QToolButton::toggled, this, &DataTool::handle_constraints_mode_changed);

  connect(ui_->landmark_domain_box_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &DataTool::landmark_domain_changed);
  connect(ui_->delete_plane_, &QPushButton::clicked, this, &DataTool::delete_planes_clicked);
  connect(ui_->delete_ffc_, &QPushButton::clicked, this, &DataTool::delete_ffc_clicked);

  // Mouse events pass through the labels to the widget beneath, so a click on a title still counts
  // as a click on its header.
  for (QLabel* label : {ui_->table_label, ui_->landmarks_label, ui_->constraints_label, ui_->notes_label}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  ui_->landmark_help->setText("Place landmarks using " + click_message);
  ui_->plane_contraints_instruction_->setText(
      QString::fromUtf8("\u2022 Place 3 points to define a plane on a shape using ") + click_message + "\n" +
      QString::fromUtf8("\u2022 Slide plane along normal with shift+click\n") +
      QString::fromUtf8("\u2022 Right click plane point to flip normal or apply to other shapes"));
  ui_->ffc_instruction->setText(QString::fromUtf8("\u2022 Enable painting and draw on the surface with left+click\n") +
                                QString::fromUtf8("\u2022 Right click on a constraint in the table to apply to other shapes"));

  // The form has every section open: all but the table start collapsed.
  ui_->landmarks_open_button->toggle();
  // The mode handlers are already connected and run during these toggles. With session_ still null
  // they only test that the two sections are not both open, and Landmarks has just closed, so
  // nothing else flips.
  ui_->constraints_open_button->toggle();
  ui_->notes_open_button->toggle();

  connect(ui_->table, &QTableWidget::itemSelectionChanged, this, &DataTool::table_selection_changed);
  connect(ui_->subject_notes, &QTextEdit::textChanged, this, &DataTool::subject_notes_changed);
  // update_table takes this connection down while it writes cells and restores it afterwards.
  connect(ui_->table, &QTableWidget::itemChanged, this, &DataTool::table_data_edited);
  // The project notes are saved with the project: typing them is an edit of it.
  notes_edits_ = new FormEdits(this);
  notes_edits_->watch(ui_->notes);
  connect(notes_edits_, &FormEdits::edited, this, [this]() {
    if (session_) {
      session_->mark_unsaved();
    }
  });

  landmark_table_model_ = std::make_shared<LandmarkTableModel>(this);
  connect(ui_->new_landmark_button, &QPushButton::clicked, landmark_table_model_.get(),
          &LandmarkTableModel::new_landmark);
  connect(ui_->delete_landmark_button, &QPushButton::clicked, this, &DataTool::delete_landmarks_clicked);
  ui_->landmark_table->setModel(landmark_table_model_.get());
  ui_->landmark_table->horizontalHeader()->setStretchLastSection(true);
  connect(ui_->landmark_table, &QTableView::clicked, landmark_table_model_.get(), &LandmarkTableModel::handle_click);
  connect(ui_->landmark_table, &QTableView::doubleClicked, landmark_table_model_.get(),
          &LandmarkTableModel::handle_double_click);
  connect(ui_->landmark_table->horizontalHeader(), &QHeaderView::sectionClicked, landmark_table_model_.get(),
          &LandmarkTableModel::handle_header_click);

  connect(ui_->ffc_table_, &QTableWidget::customContextMenuRequested, this, &DataTool::constraints_table_right_click);

  // setItemDelegate takes no ownership, so the delegate's lifetime rests on the table passed here.
  landmark_item_delegate_ = new LandmarkItemDelegate(ui_->landmark_table);
  landmark_item_delegate_->set_model(landmark_table_model_);
  connect(landmark_item_delegate_, &LandmarkItemDelegate::button_clicked, this, &DataTool::set_placing_button_clicked);
  ui_->landmark_table->setItemDelegate(landmark_item_delegate_);

  ui_->landmark_table->horizontalHeader()->show();
  ui_->landmark_table->verticalHeader()->show();
  ui_->landmark_table->resizeColumnsToContents();
}

// Defined here because Ui_DataTool is complete only in this file; the unique_ptr cannot delete the
// type the header merely declares.
DataTool::~DataTool() = default;

void DataTool::set_session(QSharedPointer<Session> session) {
  // The controls follow only the newest session, even while an older one lives on.
  if (session_) {
    // These controls signal the session directly and not the panel, so their connections need a
    // cut of their own. The disconnect after the loop removes only what runs from the old session
    // to the panel.
    for (QObject* control : std::initializer_list<QObject*>{ui_->landmark_drag_mode, ui_->show_landmark_labels,
                                                            ui_->ffc_brush_size_, ui_->ffc_included_mode_,
                                                            ui_->ffc_active_}) {
      disconnect(control, nullptr, session_.data(), nullptr);
    }
    disconnect(session_.data(), nullptr, this, nullptr);
  }
  session_ = session;

  // The paint controls take the session's values before they are connected to it, so filling them
  // writes nothing back. The slider holds whole numbers: a size of 7.6 would show as 7, and the
  // session would keep 7.6 until the slider moves.
  ui_->ffc_brush_size_->setValue(static_cast<int>(session_->get_ffc_paint_size()));
  ui_->ffc_brush_size_->setSliderPosition(static_cast<int>(session_->get_ffc_paint_size()));
  ui_->ffc_included_mode_->setChecked(session_->get_ffc_paint_mode_inclusive());
  ui_->ffc_excluded_mode_->setChecked(!session_->get_ffc_paint_mode_inclusive());
  ui_->ffc_active_->setChecked(session_->get_ffc_paint_active());

  // The lambdas hold a plain pointer and name the session as context object, so Qt drops the
  // connections when the session is destroyed and the pointer is not used afterwards. Capturing
  // the shared pointer instead would keep the session alive for as long as the connection stands.
  Session* target = session_.data();
  connect(ui_->landmark_drag_mode, &QCheckBox::stateChanged, target,
          [target](int state) { target->set_landmark_drag_mode(state != 0); });
  connect(ui_->show_landmark_labels, &QCheckBox::stateChanged, target,
          [target](int state) { target->set_show_landmark_labels(state != 0); });

  // One announcement can carry several kinds of change, so each kind is tested on its own and more
  // than one table may be refreshed.
  connect(target, &Session::changed, this, [this](SessionChanges changes) {
    if (changes.intersects(SessionChange::planes | SessionChange::tool)) {
      update_plane_table();
    }
    if (changes.contains(SessionChange::constraints)) {
      update_ffc_table();
    }
    // A run's result names its groomed or particle files in the subjects: the table shows them
    // at once, not only after the next save. The particles a running run shows name no file.
    if (changes.intersects(SessionChange::groomed_files | SessionChange::particles) && !session_->is_run_active()) {
      update_table(true);
    }
  });

  landmark_table_model_->set_session(session_);

  connect(ui_->ffc_brush_size_, &QSlider::valueChanged, target,
          [target](int size) { target->set_ffc_paint_size(static_cast<double>(size)); });
  connect(ui_->ffc_included_mode_, &QRadioButton::toggled, target, &Session::set_ffc_paint_mode_inclusive);
  connect(ui_->ffc_active_, &QCheckBox::toggled, target, &Session::set_ffc_paint_active);

  // The landmark model must have its session by now, because update_table(true) also refills the
  // landmark table, whether or not it rebuilds the subjects table.
  update_table(true);

  // The open buttons outlive a session, so the new one is told the modes they already show.
  session_->set_landmarks_active(ui_->landmarks_open_button->isChecked());
  // If both sections are open, Landmarks wins. Unchecking Constraints runs
  // handle_constraints_mode_changed, which switches the planes off, and the call after this block
  // then passes false as well.
  if (ui_->landmarks_open_button->isChecked() && ui_->constraints_open_button->isChecked()) {
    ui_->constraints_open_button->setChecked(false);
  }
  session_->set_planes_active(ui_->constraints_open_button->isChecked());
  if (ui_->landmarks_open_button->isChecked() && ui_->constraints_open_button->isChecked()) {
    ui_->landmarks_open_button->setChecked(false);
  }
}

void DataTool::handle_landmark_mode_changed() {
  if (session_) {
    session_->set_landmarks_active(ui_->landmarks_open_button->isChecked());
  }
  // The section opened last stays open. Unchecking the other one emits toggled, so
  // handle_constraints_mode_changed runs inside this call and switches the planes off. It finds
  // only one section open and flips nothing, which ends the recursion.
  if (ui_->landmarks_open_button->isChecked() && ui_->constraints_open_button->isChecked()) {
    ui_->constraints_open_button->setChecked(false);
  }
}

void DataTool::handle_constraints_mode_changed() {
  if (session_) {
    session_->set_planes_active(ui_->constraints_open_button->isChecked());
  }
  // The mirror case: planes are already on in the session when this closes Landmarks, and the
  // nested handle_landmark_mode_changed then switches landmarks off.
  if (ui_->landmarks_open_button->isChecked() && ui_->constraints_open_button->isChecked()) {
    ui_->landmarks_open_button->setChecked(false);
  }
}

// Ends in one of three ways: the table is kept, rebuilt, or has its texts rewritten in place. The
// last happens when `change` is false and the needed cells exist, and it leaves the landmark,
// plane and constraint tables alone.
void DataTool::update_table(bool change) {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  auto project = session_->get_project();
  const auto headers = project->get_headers();
  const auto& subjects = project->get_subjects();
  QTableWidget* table = ui_->table;

  // A refresh needs every cell it writes to exist; otherwise the table is built anew.
  const int rows = std::min(static_cast<int>(subjects.size()), static_cast<int>(shapes.size()));
  const int columns = static_cast<int>(headers.size());
  bool full = change || table->rowCount() < rows || table->columnCount() < columns;
  for (int j = 0; !full && j < rows; j++) {
    for (int k = 0; !full && k < columns; k++) {
      full = table->item(j, k) == nullptr;
    }
  }

  // A rebuild of a table that already shows exactly this session's subjects would make the
  // same cells and widths again: the window asks for one several times while it opens a
  // project, and for a project of many subjects or columns each rebuild takes seconds
  // (measuring every text for the column widths). Such a table is kept as it is.
  if (change && table_session_ == session_.data() && table->rowCount() == static_cast<int>(shapes.size()) &&
      table->columnCount() == columns && shows_subjects(headers, subjects, rows)) {
    // The comparison covers the subjects table only. The other three may be out of date even when
    // it is not, so they are refilled before returning.
    update_landmark_table();
    update_plane_table();
    update_ffc_table();
    return;
  }
  // A QPointer becomes null when its session is destroyed, so a later session created at the same
  // address is not mistaken for this one.
  table_session_ = session_.data();

  // Writing a cell is no edit: with the edit handler connected, every cell written would
  // scan every column and row, and a subject of many columns would fill for hours.
  disconnect(table, &QTableWidget::itemChanged, this, &DataTool::table_data_edited);
  if (full) {
    table->clear();
    // There is a row for each shape, but cells only where there is a subject too. With 5 shapes
    // and 3 subjects, `rows` is 3, the table gets 5 rows, and rows 3 and 4 hold no items.
    table->setRowCount(static_cast<int>(shapes.size()));
    table->setColumnCount(columns);
    {
      // The items are announced once, after the fill: the views handle every single
      // announcement on its own, which for a project of many columns took seconds.
      const QSignalBlocker quiet(table->model());
      // Header items are made with their text: setHorizontalHeaderLabels sets the text of
      // each after it is in place, and Qt then looks the item up among all headers.
      for (int k = 0; k < columns; k++) {
        const QString title = QString::fromStdString(headers[static_cast<size_t>(k)]);
        table->setHorizontalHeaderItem(k, new QTableWidgetItem(title));
      }
      for (int j = 0; j < rows; j++) {
        const auto values = subjects[static_cast<size_t>(j)]->get_table_values();
        for (int k = 0; k < columns; k++) {
          table->setItem(j, k, new QTableWidgetItem(cell_text(values, headers[static_cast<size_t>(k)])));
        }
      }
    }
    QAbstractItemModel* model = table->model();
    // The ranges in both signals include their last index, so an empty table has no valid range to
    // announce: zero columns would give 0 to -1. The edit handler is still disconnected here, so
    // the announcement is not taken for an edit.
    if (columns > 0) {
      Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, columns - 1);
    }
    if (rows > 0 && columns > 0) {
      Q_EMIT model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    }
    table->verticalHeader()->show();
  } else {
    // Writing into the existing items keeps the selection. subject_notes_changed relies on that:
    // it comes through here while the user types and finds its subject by the selected row.
    for (int j = 0; j < rows; j++) {
      const auto values = subjects[static_cast<size_t>(j)]->get_table_values();
      for (int k = 0; k < columns; k++) {
        table->item(j, k)->setText(cell_text(values, headers[static_cast<size_t>(k)]));
      }
    }
  }
  // A second connection would run the handler twice for each edit; UniqueConnection refuses it.
  // That check works for member functions, not for lambdas.
  connect(table, &QTableWidget::itemChanged, this, &DataTool::table_data_edited, Qt::UniqueConnection);

  if (full) {
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    update_landmark_table();
    update_plane_table();
    update_ffc_table();
  }
}

// Compares the shown texts with those a rebuild would write, using the same cell_text, so a value
// the subject lacks matches an empty cell. The caller must have matched the column count first, as
// a surplus column in the table would go unnoticed here.
bool DataTool::shows_subjects(const std::vector<std::string>& headers,
                              const std::vector<std::shared_ptr<Subject>>& subjects, int rows) const {
  QTableWidget* table = ui_->table;
  for (int k = 0; k < static_cast<int>(headers.size()); k++) {
    const QTableWidgetItem* header = table->horizontalHeaderItem(k);
    if (!header || header->text() != QString::fromStdString(headers[static_cast<size_t>(k)])) {
      return false;
    }
  }
  for (int j = 0; j < rows; j++) {
    const auto values = subjects[static_cast<size_t>(j)]->get_table_values();
    for (int k = 0; k < static_cast<int>(headers.size()); k++) {
      const QTableWidgetItem* cell = table->item(j, k);
      if (!cell || cell->text() != cell_text(values, headers[static_cast<size_t>(k)])) {
        return false;
      }
    }
  }
  return true;
}

// Ignores which cell changed and compares the name and notes of every row with its subject. Only
// differences are stored, so a call that finds none leaves the session as it was.
void DataTool::table_data_edited() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  QTableWidget* table = ui_->table;
  // Rows are matched to shapes by index below, so a table whose row count differs from the shape
  // count is out of step and is not read.
  if (table->rowCount() != static_cast<int>(shapes.size()) || table->columnCount() < 2 || table->rowCount() < 1) {
    return;
  }
  int name_column = -1;
  int notes_column = -1;
  // The columns are found by title because their positions follow the project's headers. Unless
  // both are present, nothing is stored.
  for (int c = 0; c < table->columnCount(); c++) {
    const QTableWidgetItem* header = table->horizontalHeaderItem(c);
    if (!header) {
      continue;
    }
    if (header->text() == "name") {
      name_column = c;
    } else if (header->text() == "notes") {
      notes_column = c;
    }
  }
  if (name_column < 0 || notes_column < 0) {
    return;
  }

  bool changed = false;
  {
    // The renamed subjects are announced once, at the end of the batch.
    const Session::ChangeBatch batch(*session_);
    for (int i = 0; i < table->rowCount(); i++) {
      auto& shape = shapes[static_cast<size_t>(i)];
      auto subject = shape->get_subject();
      const QTableWidgetItem* name = table->item(i, name_column);
      const QTableWidgetItem* notes = table->item(i, notes_column);
      // A row without items, as update_table leaves for a shape beyond the last subject, must not
      // be read as an empty name.
      if (!subject || !name || !notes) {
        continue;
      }
      const std::string name_text = name->text().toStdString();
      const std::string notes_text = notes->text().toStdString();
      if (name_text != subject->get_display_name()) {
        // The edit lasts to the end of this block, so both the subject's new name and the shape's
        // update fall inside it.
        const Session::Edit edit(*session_, SessionChange::annotations);
        subject->set_display_name(name_text);
        shape->update_name();
        changed = true;
      }
      if (notes_text != subject->get_notes()) {
        subject->set_notes(notes_text);
        session_->mark_unsaved();
        changed = true;
      }
    }
  }
  if (changed) {
    // The notes editor may be showing the subject whose notes cell was just edited, so it is
    // loaded again.
    table_selection_changed();
  }
}

// Several selected rows count as no selection, and so does a row past the last shape, which a
// table not yet refilled can still have. A result of 0 or more therefore also promises that
// session_ is set and the index is valid; the callers use both without testing.
int DataTool::single_selected_shape() const {
  if (!session_) {
    return -1;
  }
  const auto rows = ui_->table->selectionModel()->selectedRows();
  if (rows.size() != 1 || rows[0].row() >= session_->get_num_shapes()) {
    return -1;
  }
  return rows[0].row();
}

void DataTool::table_selection_changed() {
  const int shape = single_selected_shape();
  // Showing notes is no edit: only typing stores (and markup stays as it was written).
  QSignalBlocker block(ui_->subject_notes);
  // The subject is null both without a single selection and for a shape that has none; either way
  // the editor is emptied and disabled, so nothing can be typed without a place to store it.
  auto subject = shape >= 0 ? session_->get_shapes()[static_cast<size_t>(shape)]->get_subject() : nullptr;
  if (subject) {
    ui_->subject_notes->setPlainText(QString::fromStdString(subject->get_notes()));
    ui_->subject_notes->setEnabled(true);
  } else {
    ui_->subject_notes->clear();
    ui_->subject_notes->setEnabled(false);
  }
}

void DataTool::subject_notes_changed() {
  const int shape = single_selected_shape();
  if (shape < 0) {
    return;
  }
  auto subject = session_->get_shapes()[static_cast<size_t>(shape)]->get_subject();
  const std::string text = ui_->subject_notes->toPlainText().toStdString();
  // Qt emits textChanged for changes of formatting too, so the text is compared before the session
  // is marked unsaved.
  if (subject && text != subject->get_notes()) {
    subject->set_notes(text);
    session_->mark_unsaved();
    // Brings the notes cell in line with the editor. update_table disconnects the edit handler
    // while it writes, so this does not come back through table_data_edited.
    update_table(false);
  }
}

void DataTool::delete_button_clicked() {
  if (!session_) {
    return;
  }
  // The rows go to the session in one call, because removing them one by one would shift the rest:
  // with rows 1 and 3 selected, removing 1 turns row 3 into row 2. They come in the selection's
  // order, which need not be ascending.
  QList<int> rows;
  for (const auto& index : ui_->table->selectionModel()->selectedRows()) {
    rows.append(index.row());
  }
  session_->remove_shapes(rows);
}

void DataTool::enable_actions() {
  ui_->add_button->setEnabled(true);
  ui_->delete_button->setEnabled(true);
}

void DataTool::disable_actions() {
  ui_->add_button->setEnabled(false);
  ui_->delete_button->setEnabled(false);
}

void DataTool::update_landmark_table() {
  // The box comes first, since its current index picks the model's domain below.
  update_domain_box(ui_->landmark_domain_box_);
  const bool several = session_ && session_->get_project()->get_domain_names().size() > 1;
  ui_->landmark_domain_widget_->setVisible(several);
  ui_->constraints_domain_widget_->setVisible(several);
  // A new session starts the model at domain 0 while the box may keep another entry:
  // the table shows (and edits) the domain the box names.
  if (ui_->landmark_domain_box_->currentIndex() >= 0) {
    landmark_table_model_->set_active_domain(ui_->landmark_domain_box_->currentIndex());
  }
  landmark_table_model_->update_table();
  ui_->landmark_table->resizeColumnsToContents();
}

void DataTool::update_domain_box(QComboBox* box) {
  if (!session_) {
    return;
  }
  const auto names = session_->get_project()->get_domain_names();
  // Read before clear() resets it, so the choice survives a refill if it still fits. Going from 3
  // domains to 2, entry 1 is selected again, while entry 2 fails the bound test and the box stays
  // on the first entry, which Qt selects when an empty box gets an item.
  int current = box->currentIndex();
  if (box->count() != static_cast<int>(names.size())) {
    box->clear();
    for (const auto& name : names) {
      box->addItem(QString::fromStdString(name));
    }
  }
  // An empty box reports -1. That becomes 0, and the test below keeps it from being selected when
  // the project has no domain names.
  if (current < 0) {
    current = 0;
  }
  if (current < box->count()) {
    box->setCurrentIndex(current);
  }
}

void DataTool::landmark_domain_changed() {
  landmark_table_model_->set_active_domain(ui_->landmark_domain_box_->currentIndex());
  landmark_table_model_->update_table();
}

void DataTool::delete_landmarks_clicked() {
  // selectedRows(0) gives one index per selected row, so a landmark is passed once however many
  // columns the table has.
  landmark_table_model_->delete_landmarks(ui_->landmark_table->selectionModel()->selectedRows(0));
}

void DataTool::set_placing_button_clicked(int id) {
  if (!session_) {
    return;
  }
  // Pressing the button of the landmark being placed ends the placing: with 2 active, id 2 gives
  // -1 and id 3 gives 3.
  session_->set_placing_landmark(id == session_->get_placing_landmark() ? -1 : id);
}

void DataTool::update_notes() {
  if (!session_) {
    return;
  }
  const std::string notes = session_->parameters().get("notes", std::string());
  // Loading notes is no edit. The guard has to exist before setText, because notes_edits_ watches
  // this editor and its edited signal marks the session unsaved.
  const FormEdits::Filling filling(*notes_edits_);
  // setText detects whether the string is plain text or HTML, so the HTML that get_notes returns
  // loads with its formatting.
  ui_->notes->setText(QString::fromStdString(notes));
}

// toHtml returns a complete HTML document even for an empty editor, so an empty result cannot
// serve as a test for missing notes.
std::string DataTool::get_notes() { return ui_->notes->toHtml().toStdString(); }

void DataTool::store_data() { landmark_table_model_->store_landmarks(); }

}  // namespace zorvane
