/*
 * Checks the table of landmark definitions twice: first the bare model over a session of empty
 * shapes, then the same kind of table inside the data panel, driven by clicks and keys. Edits go
 * in through the model or the view, and most results are read back from the project, the session
 * or the shapes, so a value that only the table knows would not pass. Placements are matrix rows
 * holding a domain, a definition's index within that domain and three coordinates. Both fixtures
 * keep an item model checker running beside the table and collect what it reports.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <QAbstractItemModelTester>
#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Data/LandmarkItemDelegate.h"
#include "Data/LandmarkTableModel.h"
#include "DataToolHarness.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Studio/WindowHarness.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using Rows = std::vector<std::vector<double>>;

// Builds a placement matrix from literal rows. The width is fixed at five, so an empty list gives
// a 0 x 5 matrix, and every row passed in must hold at least five values because the inner index
// is unchecked.
Eigen::MatrixXd matrixOf(const Rows& values) {
  Eigen::MatrixXd matrix(static_cast<Eigen::Index>(values.size()), 5);
  for (size_t r = 0; r < values.size(); r++) {
    for (int c = 0; c < 5; c++) {
      matrix(static_cast<Eigen::Index>(r), c) = values[r][static_cast<size_t>(c)];
    }
  }
  return matrix;
}

// The way back from matrixOf(). Tests compare these vectors rather than the matrices, since
// Eigen's == expects both sides to have the same size, while a vector comparison with a wrong row
// count simply fails and prints both.
Rows rowsOf(const Eigen::MatrixXd& matrix) {
  Rows values;
  for (Eigen::Index r = 0; r < matrix.rows(); r++) {
    values.emplace_back();
    for (Eigen::Index c = 0; c < matrix.cols(); c++) {
      values.back().push_back(matrix(r, c));
    }
  }
  return values;
}

// QIcon has no equality operator, so icons are compared by the pixels they give at 16 x 16. The
// two overloads render the same way, one from a model's decoration value and one from a resource
// path.
QImage pictureOf(const QVariant& icon) { return icon.value<QIcon>().pixmap(16, 16).toImage(); }
QImage pictureOf(const char* resource) { return QIcon(QString::fromUtf8(resource)).pixmap(16, 16).toImage(); }

std::vector<std::string> names(const Project& project, int domain) {
  std::vector<std::string> result;
  for (const auto& definition : project.get_landmarks(domain)) {
    result.push_back(definition.name_);
  }
  return result;
}

//! A session of `shapes` shapes with `definitions` landmark definitions in domain 0.
class LandmarkModelTest : public ::testing::Test {
 protected:
  // One empty Particles entry per shape gives the session its shape count without any files. The
  // definitions are added before the model gets the session; a test that adds more to the project
  // afterwards calls update_table() itself.
  void make(int shapes, int definitions) {
    session_->update_particles(std::vector<Particles>(static_cast<size_t>(shapes)));
    for (int i = 0; i < definitions; i++) {
      session_->get_project()->new_landmark(0);
    }
    model_.set_session(session_);
  }

  // The order of these members matters. The session is built from the preferences and the checker
  // from the model's address, so each must come after what it uses; reports_ stands before tester_
  // because the checker already runs its tests while it is constructed. Destruction goes the other
  // way, so the checker is gone before the model.
  Preferences prefs_;
  QSharedPointer<Session> session_ = QSharedPointer<Session>::create(prefs_);
  test::ModelCheckerReports reports_;
  LandmarkTableModel model_;
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Warning};
};

// The icon in the first column's header sums up all definitions: off when there are none or all
// are hidden, gray for a mix, on when all are visible.
TEST_F(LandmarkModelTest, HeadersVisibilityAndCounts) {
  make(10, 0);
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(model_.columnCount(), 6);
  EXPECT_EQ(pictureOf(model_.headerData(0, Qt::Horizontal, Qt::DecorationRole)),
            pictureOf(":/Studio/Images/VisibleOff.png"));
  model_.handle_header_click(0);  // nothing to show
  EXPECT_EQ(pictureOf(model_.headerData(0, Qt::Horizontal, Qt::DecorationRole)),
            pictureOf(":/Studio/Images/VisibleOff.png"));
  const std::vector<QString> titles = {"", "", "Name", "# Set", "  Place  ", "Comment"};
  for (int c = 0; c < 6; c++) {
    EXPECT_EQ(model_.headerData(c, Qt::Horizontal).toString(), titles[static_cast<size_t>(c)]) << c;
  }

  auto project = session_->get_project();
  project->new_landmark(0);
  project->new_landmark(0);
  project->new_landmark(0);
  auto definitions = project->get_landmarks(0);
  // `definitions` is a copy, so hiding the second entry has no effect on the project until the
  // whole list is set again. One hidden out of three gives the mixed state that the gray icon
  // stands for.
  definitions[1].visible_ = false;
  project->set_landmarks(0, definitions);
  model_.update_table();
  ASSERT_EQ(model_.rowCount(), 3);
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(model_.headerData(r, Qt::Vertical).toString(), QString::number(r));
  }
  EXPECT_EQ(pictureOf(model_.headerData(0, Qt::Horizontal, Qt::DecorationRole)),
            pictureOf(":/Studio/Images/VisibleGray.png"));
  EXPECT_EQ(pictureOf(model_.data(model_.index(1, 0), Qt::DecorationRole)),
            pictureOf(":/Studio/Images/VisibleOff.png"));

  // From the mixed state a click shows everything rather than inverting each row, and the next
  // click, now that all are visible, hides everything.
  model_.handle_header_click(0);
  for (const auto& definition : project->get_landmarks(0)) {
    EXPECT_TRUE(definition.visible_);
  }
  EXPECT_EQ(pictureOf(model_.headerData(0, Qt::Horizontal, Qt::DecorationRole)),
            pictureOf(":/Studio/Images/Visible.png"));
  model_.handle_header_click(0);
  for (const auto& definition : project->get_landmarks(0)) {
    EXPECT_FALSE(definition.visible_);
  }
  EXPECT_EQ(pictureOf(model_.headerData(0, Qt::Horizontal, Qt::DecorationRole)),
            pictureOf(":/Studio/Images/VisibleOff.png"));

  // Three of ten shapes placed landmark 0 of domain 0; placements in domain 1 do not count.
  auto shapes = session_->get_shapes();
  // Row 0 is placed on shapes 0, 3 and 7, hence 3/10; row 1 only on shape 3, hence 1/10. The rows
  // of shapes 0 and 8 that start with 1 belong to the other domain. If the domain were ignored,
  // shape 8 would raise the first count to 4/10.
  shapes[0]->landmarks() = matrixOf({{0, 0, 1, 1, 1}, {1, 0, 2, 2, 2}});
  shapes[3]->landmarks() = matrixOf({{0, 1, 1, 1, 1}, {0, 0, 1, 1, 1}});
  shapes[7]->landmarks() = matrixOf({{0, 0, 1, 1, 1}});
  shapes[8]->landmarks() = matrixOf({{1, 0, 1, 1, 1}});
  EXPECT_EQ(model_.data(model_.index(0, 3)).toString(), "3/10");
  EXPECT_EQ(model_.data(model_.index(1, 3)).toString(), "1/10");

  // The count column is not editable and takes no value.
  QSignalSpy changed(session_.data(), &Session::landmarks_changed);
  EXPECT_FALSE(model_.flags(model_.index(0, 3)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model_.setData(model_.index(0, 3), "9/10"));
  EXPECT_EQ(model_.data(model_.index(0, 3)).toString(), "3/10");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(model_.flags(model_.index(0, 0)) & Qt::ItemIsSelectable);

  // The streamed message is evaluated only when the expectation fails, so front() is read only
  // when the list has an entry.
  EXPECT_TRUE(test::ModelCheckerReports::reports().empty()) << test::ModelCheckerReports::reports().front();
}

// Each accepted change announces itself once: four setData() calls and one click on the visibility
// column make the five signals expected below. The click on the name column, the write with the
// display role and the write to row 5 of a two-row table add none.
TEST_F(LandmarkModelTest, SetDataStoresEachColumnAndAnnounces) {
  make(1, 2);
  QSignalSpy changed(session_.data(), &Session::landmarks_changed);
  auto project = session_->get_project();

  EXPECT_TRUE(model_.setData(model_.index(0, 2), "tip"));
  EXPECT_TRUE(model_.setData(model_.index(1, 5), "see notes"));
  // The colour column takes a QColor as well as a colour name, and stores both as lower-case hex
  // text: 18, 52, 86 is 12, 34, 56 in hex, and "red" becomes #ff0000.
  EXPECT_TRUE(model_.setData(model_.index(1, 1), QColor(18, 52, 86)));
  EXPECT_TRUE(model_.setData(model_.index(0, 1), QString("red")));
  model_.handle_click(model_.index(1, 0));
  model_.handle_click(model_.index(0, 2));  // not the visibility column: nothing
  EXPECT_FALSE(model_.setData(model_.index(0, 2), "x", Qt::DisplayRole));
  EXPECT_FALSE(model_.setData(model_.index(5, 2), "x"));

  const auto definitions = project->get_landmarks(0);
  EXPECT_EQ(definitions[0].name_, "tip");
  EXPECT_EQ(definitions[1].comment_, "see notes");
  EXPECT_EQ(definitions[1].color_, "#123456");
  EXPECT_EQ(definitions[0].color_, "#ff0000");
  EXPECT_TRUE(definitions[0].visible_);
  EXPECT_FALSE(definitions[1].visible_);
  EXPECT_EQ(changed.count(), 5);
  EXPECT_EQ(model_.data(model_.index(0, 2)).toString(), "tip");
  EXPECT_TRUE(test::ModelCheckerReports::reports().empty()) << test::ModelCheckerReports::reports().front();
}

// The count of each row scanned every placement of every shape: a view asking for the
// column of 100,000 landmarks placed on one shape made 10 billion comparisons.
TEST_F(LandmarkModelTest, CountsOfManyPlacementsInLinearTime) {
  constexpr int count = 100000;
  make(3, count);
  Eigen::MatrixXd placed(count, 5);
  for (int i = 0; i < count; i++) {
    // Shape 1 gets one placement for each definition, in row order, so every count is at least
    // one.
    placed.row(i) << 0, i, 0, 0, 0;
  }
  auto shapes = session_->get_shapes();
  shapes[1]->landmarks() = placed;
  // A shape whose index is no whole number counts for no row.
  shapes[2]->landmarks() = matrixOf({{0, 0.5, 0, 0, 0}, {0, 7, 0, 0, 0}});

  const auto start = std::chrono::steady_clock::now();
  // Shape 0 has no placements, shape 1 has them all and shape 2 adds only index 7, so row 7 reads
  // 2/3 and the others 1/3. Cutting the index 0.5 down to 0 would show up as 2/3 in row 0.
  for (int row = 0; row < count; row++) {
    EXPECT_EQ(model_.data(model_.index(row, 3)).toString(), row == 7 ? "2/3" : "1/3") << row;
  }
  // The time covers the whole loop, comparisons included, which leaves about 25 microseconds per
  // row. A scan of all 100,000 placements for each row would not fit in that.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);

  // The counts follow a shape's placements and the shapes themselves.
  shapes[0]->landmarks() = matrixOf({{0, 3, 0, 0, 0}});
  // The matrix was replaced in place, without a call to the session or the model, so counts kept
  // from the loop above must be found out of date by the next data() call. Row 3 is now placed on
  // shapes 0 and 1. Removing shape 1 leaves shapes 0 and 2: one of two for row 3, none for row 4.
  EXPECT_EQ(model_.data(model_.index(3, 3)).toString(), "2/3");
  session_->remove_shapes({1});
  EXPECT_EQ(model_.data(model_.index(3, 3)).toString(), "1/2");
  EXPECT_EQ(model_.data(model_.index(4, 3)).toString(), "0/2");
}

// Removing a row moves the later ones up and keeps the five columns, even when no row is left.
TEST(LandmarkModel, RemoveEigenRow) {
  Eigen::MatrixXd matrix = matrixOf({{0, 0, 1, 1, 1}, {0, 1, 2, 2, 2}, {0, 2, 3, 3, 3}});
  LandmarkTableModel::remove_eigen_row(matrix, 1);
  EXPECT_EQ(rowsOf(matrix), (Rows{{0, 0, 1, 1, 1}, {0, 2, 3, 3, 3}}));
  // Two rows remain, so index 1 is now the last one and there is nothing behind it to move up.
  LandmarkTableModel::remove_eigen_row(matrix, 1);
  LandmarkTableModel::remove_eigen_row(matrix, 0);
  EXPECT_EQ(matrix.rows(), 0);
  EXPECT_EQ(matrix.cols(), 5);
  LandmarkTableModel::remove_eigen_row(matrix, 0);  // empty: nothing
  EXPECT_EQ(matrix.rows(), 0);
}

//! The panel's landmark section over two domains of ten spheres.
class LandmarkTableTest : public test::DataToolTest {
 protected:
  void SetUp() override {
    DataToolTest::SetUp();
    // GTEST_SKIP in the base class returns only from the base's SetUp(), so the skip has to be
    // asked for here before the panel is used.
    if (IsSkipped()) {
      return;
    }
    // The tests below count on these numbers: five definitions in domain 0, which the table shows
    // first, and two in domain 1.
    test::AnalysisStudy study;
    study.subjects = 3;
    study.domains = 2;
    study.resolution = 8;
    study.particle_files = false;
    load(study, [](Project& project) {
      for (int i = 0; i < 5; i++) {
        project.new_landmark(0);
      }
      project.new_landmark(1);
      project.new_landmark(1);
    });
    table_ = child<QTableView>("landmark_table");
    tester_ = std::make_unique<QAbstractItemModelTester>(table_->model(),
                                                         QAbstractItemModelTester::FailureReportingMode::Warning);
    // Expanding the section shows the table (and switches landmark editing on).
    child<QPushButton>("landmarks_header")->click();
  }

  void TearDown() override {
    // Runs after each test of this fixture, while reports_ and the checker are still alive, so a
    // broken model signal fails the test that caused it.
    const auto& reports = test::ModelCheckerReports::reports();
    EXPECT_TRUE(reports.empty()) << reports.front();
  }

  test::ModelCheckerReports reports_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
  QTableView* table_ = nullptr;
};

// Rows 1 and 2 go, so the names "2" and "3" disappear and the placements on them with them. Later
// indices in domain 0 drop by two: 3 becomes 1 and 4 becomes 2. Placements in domain 1 keep their
// indices, although 1 and 3 occur there too. Both selection orders are tried because deleting row
// 1 first shifts row 2, and a loop that follows the selection could then remove the wrong one.
TEST_F(LandmarkTableTest, DeletingRowsRenumbersPlacementsInEitherSelectionOrder) {
  for (const auto& order : std::vector<std::vector<int>>{{1, 2}, {2, 1}}) {
    SCOPED_TRACE(order[0]);
    auto project = session_->get_project();
    std::vector<LandmarkDefinition> definitions;
    for (int i = 0; i < 5; i++) {
      LandmarkDefinition definition;
      definition.name_ = std::to_string(i + 1);
      definition.domain_id_ = 0;
      definitions.push_back(definition);
    }
    // The first round leaves only three definitions, so each round starts by setting all five
    // again. The names are one above the index, which tells afterwards which definitions survived.
    project->set_landmarks(0, definitions);
    for (const auto& shape : session_->get_shapes()) {
      shape->landmarks() = matrixOf({{0, 0, 0, 0, 0},
                                     {0, 1, 1, 1, 1},
                                     {1, 1, 9, 9, 9},
                                     {0, 2, 2, 2, 2},
                                     {0, 3, 3, 3, 3},
                                     {0, 4, 4, 4, 4},
                                     {1, 3, 8, 8, 8}});
    }
    { Session::Edit edit(*session_, SessionChange::landmarks); }
    // The edit above ends with its braces, and by then the table must be back at five rows, or the
    // selection below would meet the rows left by the round before.
    ASSERT_EQ(table_->model()->rowCount(), 5);

    select_rows(table_, order);
    child<QPushButton>("delete_landmark_button")->click();

    EXPECT_EQ(names(*project, 0), (std::vector<std::string>{"1", "4", "5"}));
    EXPECT_EQ(names(*project, 1).size(), 2u);
    EXPECT_EQ(table_->model()->rowCount(), 3);
    for (const auto& shape : session_->get_shapes()) {
      EXPECT_EQ(rowsOf(shape->landmarks()),
                (Rows{{0, 0, 0, 0, 0}, {1, 1, 9, 9, 9}, {0, 1, 3, 3, 3}, {0, 2, 4, 4, 4}, {1, 3, 8, 8, 8}}));
    }
  }
}

TEST_F(LandmarkTableTest, EditingCellsThroughTheView) {
  auto project = session_->get_project();
  QSignalSpy changed(session_.data(), &Session::landmarks_changed);

  // A new name is typed into the name cell and stored at once.
  table_->edit(table_->model()->index(1, 2));
  auto* editor = table_->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The editor opens with the current name in it; selecting it all makes the typed text replace
  // it.
  editor->selectAll();
  QTest::keyClicks(editor, "apex");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view commits the editor's text through a queued call
  EXPECT_EQ(project->get_landmarks(0)[1].name_, "apex");
  EXPECT_GE(changed.count(), 1);

  // A double click on the colour cell asks for a colour; the one chosen is stored.
  test::answer_next_modal([](QWidget* dialog) {
    // This runs while the double click further down is still waiting in the dialog's own event
    // loop, so it has to be registered before that click is sent.
    auto* colours = qobject_cast<QColorDialog*>(dialog);
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->windowTitle().isEmpty() || colours->windowTitle() == "Select Color");
    colours->setCurrentColor(QColor(0x12, 0xab, 0xef));
    colours->accept();
  });
  const QRect colour_cell = table_->visualRect(table_->model()->index(2, 1));
  // A person's double click starts with a complete single click, so one is sent first; it must not
  // open the dialog or get in the way of the second.
  QTest::mouseClick(table_->viewport(), Qt::LeftButton, Qt::NoModifier, colour_cell.center());
  QTest::mouseDClick(table_->viewport(), Qt::LeftButton, Qt::NoModifier, colour_cell.center());
  EXPECT_EQ(project->get_landmarks(0)[2].color_, "#12abef");

  // A click in the visibility column hides that definition only.
  const QRect eye = table_->visualRect(table_->model()->index(3, 0));
  QTest::mouseClick(table_->viewport(), Qt::LeftButton, Qt::NoModifier, eye.center());
  const auto definitions = project->get_landmarks(0);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(definitions[static_cast<size_t>(i)].visible_, i != 3) << i;
  }

  // New adds a definition, an edit of the project's landmarks like the others: the project is
  // unsaved. Switching the domain shows that domain's definitions.
  session_->get_preferences().set_saved(true);
  // The edits above have already raised signals and the unsaved mark. The mark was cleared and the
  // signal count is taken here, so that what follows can only come from the New button.
  const int before = changed.count();
  child<QPushButton>("new_landmark_button")->click();
  EXPECT_EQ(table_->model()->rowCount(), 6);
  EXPECT_TRUE(session_->get_preferences().not_saved());
  EXPECT_EQ(changed.count(), before + 1);
  EXPECT_EQ(table_->model()->index(5, 2).data().toString(), "6");
  child<QComboBox>("landmark_domain_box_")->setCurrentIndex(1);
  EXPECT_EQ(table_->model()->rowCount(), 2);
}

// A row's place button exists as a visible widget only while the pointer is over its cell.
// Clicking it starts placing that landmark, clicking it again stops, and the session holds at most
// one landmark being placed, with -1 for none.
TEST_F(LandmarkTableTest, OneLivePlaceButtonFollowsThePointer) {
  // Sends the move straight to the viewport, with no button held, so the test doesn't depend on
  // where the real pointer is.
  auto hover = [this](int row, int column) {
    const QPoint at = table_->visualRect(table_->model()->index(row, column)).center();
    QMouseEvent move(QEvent::MouseMove, at, table_->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(table_->viewport(), &move);
  };
  // Counts visible buttons only, because a button that was hidden may still be a child of the
  // viewport. It is asked again after each click instead of keeping a pointer, so it doesn't
  // matter whether the button is reused or replaced.
  auto live_buttons = [this]() {
    std::vector<QPushButton*> buttons;
    for (auto* button : table_->viewport()->findChildren<QPushButton*>()) {
      if (button->isVisible()) {
        buttons.push_back(button);
      }
    }
    return buttons;
  };
  auto placing_rows = [this]() {
    std::vector<int> rows;
    for (int r = 0; r < table_->model()->rowCount(); r++) {
      if (table_->model()->index(r, 4).data().toBool()) {
        rows.push_back(r);
      }
    }
    return rows;
  };

  hover(0, 4);
  EXPECT_EQ(live_buttons().size(), 1u);
  hover(1, 4);
  EXPECT_EQ(live_buttons().size(), 1u);
  hover(1, 2);
  EXPECT_TRUE(live_buttons().empty());

  hover(2, 4);
  ASSERT_EQ(live_buttons().size(), 1u);
  QTest::mouseClick(live_buttons()[0], Qt::LeftButton);
  EXPECT_EQ(session_->get_placing_landmark(), 2);
  EXPECT_EQ(placing_rows(), std::vector<int>{2});
  ASSERT_EQ(live_buttons().size(), 1u);
  EXPECT_EQ(live_buttons()[0]->text(), "placing");
  QTest::mouseClick(live_buttons()[0], Qt::LeftButton);
  EXPECT_EQ(session_->get_placing_landmark(), -1);
  EXPECT_TRUE(placing_rows().empty());
  EXPECT_EQ(live_buttons()[0]->text(), "  set  ");

  // Row 2 is being placed again when row 4's button is clicked, so placing must pass straight to
  // row 4 without leaving row 2 marked.
  QTest::mouseClick(live_buttons()[0], Qt::LeftButton);
  hover(4, 4);
  ASSERT_EQ(live_buttons().size(), 1u);
  QTest::mouseClick(live_buttons()[0], Qt::LeftButton);
  EXPECT_EQ(session_->get_placing_landmark(), 4);
  EXPECT_EQ(placing_rows(), std::vector<int>{4});

  // What a person sees: the colour column in the definitions' colours, one "placing".
  hover(0, 2);
  table_->viewport()->update();
  // Gives the event loop time to paint the update before the picture is taken.
  QTest::qWait(50);
  const QImage picture = test::save_screenshot(table_, "landmark_table");
  const auto definitions = session_->get_project()->get_landmarks(0);
  for (int r = 0; r < 5; r++) {
    const QRect cell = table_->visualRect(table_->model()->index(r, 1));
    // The cell's rectangle is in viewport coordinates, but the picture shows the whole table with
    // its headers, so the point is mapped to the table first.
    const QPoint at = table_->viewport()->mapTo(table_, cell.center());
    EXPECT_EQ(QColor(picture.pixel(at)).name().toStdString(), definitions[static_cast<size_t>(r)].color_) << r;
  }
}

}  // namespace
}  // namespace zorvane
