// The network panel on a small project: its form and states, the transfer of its settings,
// starting and aborting a step (on a recording runner), and the result views, tables and
// plots over a prepared "quillnet" folder.

#include <gtest/gtest.h>

#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QValidator>
#include <QtTest/QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Job/Job.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Quillnet/QuillnetJob.h"
#include "Quillnet/QuillnetParameters.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/QuillnetProjects.h"
#include "Studio/WhileSaving.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Utils/EigenUtils.h"

namespace zorvane {

//! Gives a job the dimension count an augmentation returns, as if it had run one.
class QuillnetJobTestAccess {
 public:
  // The flag is set along with the number, since the job records separately whether a count has
  // arrived. This lets a test finish an augmentation with a result although no interpreter ran.
  static void set_num_dims(QuillnetJob& job, int count) {
    job.num_dims_ = count;
    job.has_num_dims_ = true;
  }
};

namespace {

namespace fs = std::filesystem;

using zorvane::test::waitFor;

// Compares whole messages, so a logged line with extra text before or after the expected one does
// not count.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string text(QTableWidget* table, int row, int column) {
  QTableWidgetItem* item = table->item(row, column);
  return item ? item->text().toStdString() : std::string("<none>");
}

// A shape without annotations adds an empty string instead of being left out, so the labels keep
// the positions of their shapes.
std::vector<std::string> labels(const std::vector<std::shared_ptr<Shape>>& shapes) {
  std::vector<std::string> result;
  for (const auto& shape : shapes) {
    result.push_back(shape->get_annotations().empty() ? "" : shape->get_annotations()[0]);
  }
  return result;
}

// Jobs never run here: the runner only collects them in queued_, and the tests emit progress and
// finished themselves to play the job's part. Results are therefore files placed in dir_
// beforehand, which the panel reads as if a step had written them.
class QuillnetPanel : public ::testing::Test {
 protected:
  QuillnetPanel() : tool_(std::make_unique<QuillnetTool>(prefs_)) {
    QuillnetJobRunner runner;
    runner.run = [this](QSharedPointer<Job> job) { queued_.push_back(job); };
    runner.abort = [this]() { aborts_++; };
    tool_->set_job_runner(runner);
  }

  // The panel goes first, while its session still exists. Left to the members' own order, session_
  // would be released before tool_, because it is declared after it.
  ~QuillnetPanel() override {
    tool_.reset();
    session_.reset();
  }

  // The ASSERT macros return without a value and cannot be used in a function that returns a
  // pointer, so a missing widget is recorded with ADD_FAILURE, which puts its name in the test's
  // output.
  template <class T>
  T* child(const char* name) {
    T* widget = tool_->findChild<T*>(name);
    if (!widget) {
      ADD_FAILURE() << "no widget " << name;
    }
    return widget;
  }

  //! A session of the study's project, in the network tool mode, given to the panel.
  void load(const test::QuillnetStudy& study = {}) {
    const std::string file = test::makeQuillnetProject(dir_.path(), study);
    session_ = QSharedPointer<Session>::create(prefs_);
    ASSERT_TRUE(session_->load_project(QString::fromStdString(file)));
    session_->set_tool_state(Session::QUILLNET_C);
    // Passes the news of a finished mesh on to the panel. The testing table needs it to replace
    // "computing..." once a surface has been built in the background.
    QObject::connect(session_->get_mesh_manager().get(), &MeshManager::new_mesh, tool_.get(),
                     &QuillnetTool::handle_new_mesh);
    tool_->set_session(session_);
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

  void write(const std::string& name, const std::string& content) {
    fs::create_directories(fs::path(path(name)).parent_path());
    test::writeFile(path(name), content);
  }

  // Replacing an existing target is allowed on purpose: without the option copy_file fails when
  // the file is already there.
  void copy(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(path(to)).parent_path());
    fs::copy_file(path(from), path(to), fs::copy_options::overwrite_existing);
  }

  // The picture has a single colour, so a test can recognise a plot in a screenshot by one pixel,
  // whatever size it was scaled to.
  void image(const std::string& name, QColor colour, int width = 200, int height = 100) {
    fs::create_directories(fs::path(path(name)).parent_path());
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(path(name))));
  }

  //! The steps' result files: three original and three generated samples, the violin
  //! plot, the training log and plot, the six examples (errors 0 .. 31) and only the
  //! prediction of test subject 7.
  void prepare_results() {
    // Relies on files the study has already written, up to s7_d0_local.particles, so the project
    // needs at least eight subjects; the default is ten. An original line reads, for s = 1,
    // "s1_image.nrrd,s1_d0_local.particles,1.1,0.5".
    std::string data;
    for (int s = 0; s < 3; s++) {
      data += "s" + std::to_string(s) + "_image.nrrd,s" + std::to_string(s) + "_d0_local.particles,1." +
              std::to_string(s) + ",0.5\n";
    }
    for (int g = 0; g < 3; g++) {
      // The generated samples are copies of the particles of subjects 3 to 5. What makes them
      // generated for the panel is the word "Generated" in their path.
      const std::string generated = "quillnet/Augmentation/Generated-Particles/Generated_sample_" + std::to_string(g) +
                                    ".particles";
      copy("s" + std::to_string(g + 3) + "_d0_local.particles", generated);
      data += "s0_image.nrrd," + generated + ",-1,0.5\n";
    }
    write("quillnet/Augmentation/TotalData.csv", data);
    image("quillnet/Augmentation/violin.png", QColor(40, 120, 200));
    write("quillnet/model/train_log.csv", "epoch,train_loss,val_loss\n1,0.9,1.1\n2,0.5,0.7\n3,0.3,0.4\n");
    image("quillnet/model/training_plot.png", QColor(220, 120, 30));
    std::string errors;
    // One error for each of the 32 particles makeQuillnetProject asks for, equal to its own index,
    // so a shifted or shortened read shows up at the last value, 31.
    for (int p = 0; p < 32; p++) {
      errors += std::to_string(p) + "\n";
    }
    for (const char* name :
         {"validation_best", "validation_median", "validation_worst", "train_best", "train_median", "train_worst"}) {
      copy("s1_d0_local.particles", std::string("quillnet/model/examples/") + name + ".particles");
      write(std::string("quillnet/model/examples/") + name + ".scalars", errors);
    }
    copy("s7_d0_local.particles", "quillnet/model/test_predictions/FT_Predictions/predicted_ft_7.particles");
  }

  // Goes through the tab widget so that the panel reacts as it does to a user. Qt emits no
  // currentChanged when the tab is already the current one, so tests that change files on an open
  // tab call an update method instead.
  void select_tab(int tab) { child<QTabWidget>("tab_widget")->setCurrentIndex(tab); }

  // Reads the group afresh from the project on every call, so it shows what has been stored and
  // not what is merely typed into the panel's fields.
  QuillnetParameters params() { return QuillnetParameters(session_->get_project()); }

  bool show() {
    tool_->resize(438, 1400);
    tool_->show();
    return QTest::qWaitForWindowExposed(tool_.get());
  }

  test::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the working directory is put back before the
  // temporary folder goes.
  test::CurrentDirGuard cwd_;
  // Must stay above tool_, because members are built in the order they are declared and the panel
  // takes prefs_ in the constructor.
  Preferences prefs_;
  std::unique_ptr<QuillnetTool> tool_;
  QSharedPointer<Session> session_;
  std::vector<QSharedPointer<Job>> queued_;
  int aborts_ = 0;
};

// ---- form, states and settings

TEST_F(QuillnetPanel, ANewPanelShowsTheSplitTabWithDefaultsAndNoRunButton) {
  EXPECT_EQ(child<QTabWidget>("tab_widget")->currentIndex(), 0);
  // Asks isHidden and not isVisible, because a widget in a window that was never shown is not
  // visible in any case. Only isHidden tells whether the panel hid the button itself.
  EXPECT_TRUE(child<QPushButton>("run_button")->isHidden());
  EXPECT_TRUE(child<QLabel>("violin_plot")->text().isEmpty());
  EXPECT_EQ(child<QComboBox>("sampler_type")->count(), 3);
  load();
  EXPECT_EQ(child<QLineEdit>("testing_split")->text(), "20");
  EXPECT_EQ(child<QLineEdit>("validation_split")->text(), "20");
  EXPECT_EQ(child<QLineEdit>("percent_variability")->text(), "0.95");
  EXPECT_EQ(child<QLineEdit>("training_learning_rate")->text(), "0.001");
  EXPECT_EQ(child<QLineEdit>("training_batch_size")->text(), "8");
  EXPECT_TRUE(tool_->get_shapes().empty());
  EXPECT_EQ(tool_->get_display_feature(), "");
}

TEST_F(QuillnetPanel, EveryTabShowsItsWholeTitleWhenChosen) {
  REQUIRE_X_SERVER();
  load();
  ASSERT_TRUE(show());
  QTabBar* bar = child<QTabWidget>("tab_widget")->tabBar();
  // The chosen tab is drawn in a box of its own; chosen or not, every tab must hold its
  // title with room to spare.
  for (int chosen = 0; chosen < bar->count(); chosen++) {
    select_tab(chosen);
    // The new selection has to be laid out before the tab rectangles are read, or the widths could
    // still belong to the tab chosen before.
    QCoreApplication::processEvents();
    for (int tab = 0; tab < bar->count(); tab++) {
      SCOPED_TRACE(bar->tabText(chosen).toStdString() + " chosen, " + bar->tabText(tab).toStdString());
      const int text = bar->fontMetrics().horizontalAdvance(bar->tabText(tab));
      EXPECT_GE(bar->tabRect(tab).width(), text + 8);
    }
  }
  select_tab(0);
  test::save_screenshot(tool_.get(), "split_tab");
}

TEST_F(QuillnetPanel, EachStepNamesItsButtonAndShowsItsSection) {
  load();
  struct Case {
    int tab;
    const char* button;
    bool data;
    bool training;
  };
  // Testing has no section of its own, so both panels must be hidden there. The split tab is left
  // out, since it has no run button.
  for (const Case& c : {Case{1, "Run Data Augmentation", true, false}, Case{2, "Run Training", false, true},
                        Case{3, "Run Testing", false, false}}) {
    select_tab(c.tab);
    EXPECT_EQ(child<QPushButton>("run_button")->text().toStdString(), c.button);
    EXPECT_FALSE(child<QPushButton>("run_button")->isHidden());
    EXPECT_EQ(!child<QWidget>("data_panel")->isHidden(), c.data) << c.tab;
    EXPECT_EQ(!child<QWidget>("training_panel")->isHidden(), c.training) << c.tab;
  }
}

TEST_F(QuillnetPanel, SplitFieldsTakeOnlyWholeNumbersFromZeroToHundred) {
  for (const char* name : {"testing_split", "validation_split"}) {
    QLineEdit* field = child<QLineEdit>(name);
    field->clear();
    // The keys are sent one by one because typing passes through the validator: "-", "a" and "x"
    // are refused while "4" and "0" get through, leaving "40".
    QTest::keyClicks(field, "-a4x0");
    EXPECT_EQ(field->text(), "40") << name;
    int position = 0;
    QString value = "101";
    // Only Acceptable is ruled out. A validator may call 101 either invalid or an unfinished
    // entry, and the test accepts both answers.
    EXPECT_NE(field->validator()->validate(value, position), QValidator::Acceptable);
  }
}

TEST_F(QuillnetPanel, RestoreDefaultsResetsOnlyTheCurrentTab) {
  load();
  select_tab(1);
  child<QLineEdit>("num_samples")->setText("9");
  child<QLineEdit>("training_epochs")->setText("7");
  child<QPushButton>("restore_defaults")->click();
  EXPECT_EQ(child<QLineEdit>("num_samples")->text(), "3");
  EXPECT_EQ(child<QLineEdit>("training_epochs")->text(), "7");
  const Parameters group = session_->get_project()->get_parameters("quillnet");
  EXPECT_FALSE(group.key_exists("aug_num_samples"));
  // The epochs were only typed, yet they are now in the project: restoring also stores what the
  // other fields show. The augmentation key is taken out of the group, not written as "3".
  EXPECT_EQ(static_cast<std::string>(group.get("train_epochs", Variant(""))), "7");

  // Testing removes nothing but stores what the panel shows.
  select_tab(3);
  child<QLineEdit>("training_batch_size")->setText("16");
  child<QPushButton>("restore_defaults")->click();
  EXPECT_EQ(child<QLineEdit>("training_batch_size")->text(), "16");
  EXPECT_EQ(child<QLineEdit>("training_epochs")->text(), "7");
  EXPECT_EQ(params().get_training_batch_size(), 16);
}

TEST_F(QuillnetPanel, TextThatDoesNotConvertIsStoredAsZeroAndFineTuningLocksItsFields) {
  load();
  // setText bypasses a field's validator, which is how letters get into a number field here. The
  // text then converts to 0 when the panel stores it.
  child<QLineEdit>("training_epochs")->setText("abc");
  child<QComboBox>("sampler_type")->setCurrentText("KDE");
  child<QCheckBox>("training_fine_tuning")->setChecked(false);
  EXPECT_FALSE(child<QLineEdit>("training_fine_tuning_epochs")->isEnabled());
  tool_->store_params();
  EXPECT_EQ(params().get_training_epochs(), 0);
  EXPECT_EQ(params().get_aug_sampler_type(), "KDE");
  EXPECT_FALSE(params().get_training_fine_tuning());

  // A sampler that is not an item leaves the selection as it was.
  QuillnetParameters stored = params();
  stored.set_aug_sampler_type("Bogus");
  stored.set_training_fine_tuning(true);
  stored.save_to_project();
  tool_->load_params();
  // The project now holds "Bogus", but the box has no such item and stays on "KDE". The other
  // settings of the same load still arrive, as the unlocked fine-tuning field shows.
  EXPECT_EQ(child<QComboBox>("sampler_type")->currentText(), "KDE");
  EXPECT_TRUE(child<QLineEdit>("training_fine_tuning_epochs")->isEnabled());
}

// ---- starting and aborting a step

TEST_F(QuillnetPanel, StartingTrainingDeletesTheModelFolderBeforeQueueing) {
  load();
  prepare_results();
  select_tab(2);
  // Makes sure six examples are on view before the start, so the empty list checked afterwards is
  // the work of the start itself.
  ASSERT_EQ(tool_->get_shapes().size(), 6u);
  test::LogCapture log;
  QSignalSpy progress(tool_.get(), &QuillnetTool::progress);
  // Starts as true so that the check also fails if the runner is never called. The folder is
  // looked at inside the runner because only there can the order of deleting and queueing be seen.
  bool model_present_when_queued = true;
  QuillnetJobRunner runner;
  runner.run = [&](QSharedPointer<Job> job) {
    model_present_when_queued = fs::exists(path("quillnet/model"));
    queued_.push_back(job);
  };
  tool_->set_job_runner(runner);
  child<QPushButton>("run_button")->click();

  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_FALSE(model_present_when_queued);
  EXPECT_EQ(queued_[0]->name(), "Quillnet: Training");
  EXPECT_TRUE(contains(log.messages(), "Please Wait: Running Training..."));
  EXPECT_TRUE(tool_->get_shapes().empty());
  EXPECT_EQ(child<QTableWidget>("training_table")->item(0, 0), nullptr);
  EXPECT_TRUE(child<QLabel>("training_plot")->pixmap(Qt::ReturnByValue).isNull());
  // A step announces itself with -1 before its job has reported any percentage.
  EXPECT_EQ(progress.takeFirst().at(0).toInt(), -1);
  // The rest of the results stays.
  EXPECT_TRUE(fs::exists(path("quillnet/Augmentation/TotalData.csv")));
}

// Augmentation clears less than training does: the old violin plot and the whole model folder
// outlive its start, and only the table of samples goes.
TEST_F(QuillnetPanel, StartingAugmentationDeletesOnlyItsDataFile) {
  load();
  prepare_results();
  select_tab(1);
  child<QPushButton>("run_button")->click();
  EXPECT_FALSE(fs::exists(path("quillnet/Augmentation/TotalData.csv")));
  EXPECT_TRUE(fs::exists(path("quillnet/Augmentation/violin.png")));
  EXPECT_TRUE(fs::exists(path("quillnet/model/train_log.csv")));
}

TEST_F(QuillnetPanel, RunIsLockedForASecondThenAbortsUntilTheJobFinishes) {
  load();
  select_tab(3);
  QPushButton* run = child<QPushButton>("run_button");
  QSignalSpy progress(tool_.get(), &QuillnetTool::progress);
  run->click();
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(run->text(), "Abort");
  EXPECT_FALSE(run->isEnabled());
  EXPECT_FALSE(child<QTabWidget>("tab_widget")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("restore_defaults")->isEnabled());
  // Checks that the button is still locked well inside the first second. The wait that follows
  // allows up to two seconds more, so a slow machine does not fail the test.
  QTest::qWait(700);
  EXPECT_FALSE(run->isEnabled());
  ASSERT_TRUE(waitFor([&] { return run->isEnabled(); }, 2000));

  // While a step is running the same button aborts. The click calls the runner's abort and queues
  // nothing, and the button stays locked until the job reports that it has finished.
  run->click();
  EXPECT_EQ(run->text(), "Aborting...");
  EXPECT_FALSE(run->isEnabled());
  EXPECT_EQ(aborts_, 1);
  EXPECT_EQ(queued_.size(), 1u);

  // Progress arrives as a percentage and is truncated.
  Q_EMIT queued_[0]->progress(37.9);
  Q_EMIT queued_[0]->finished();
  EXPECT_EQ(run->text(), "Run Testing");
  EXPECT_TRUE(run->isEnabled());
  EXPECT_TRUE(child<QTabWidget>("tab_widget")->isEnabled());
  std::vector<int> values;
  for (const auto& arguments : progress) {
    values.push_back(arguments.at(0).toInt());
  }
  // -1 comes from the start, 37 from the 37.9 the job reported and 100 from its end. The click on
  // abort adds no value of its own.
  EXPECT_EQ(values, (std::vector<int>{-1, 37, 100}));

  // A step that ends at once: the next one started within that second still gets its
  // own full second.
  run->click();
  Q_EMIT queued_[1]->finished();
  QTest::qWait(600);
  run->click();
  ASSERT_EQ(queued_.size(), 3u);
  // About 1200 ms have now passed since the first of these two clicks but only 600 ms since the
  // second. A timer left over from the first step would have fired at 1000 ms and unlocked the
  // button too early.
  QTest::qWait(600);
  EXPECT_FALSE(run->isEnabled());
  EXPECT_TRUE(waitFor([&] { return run->isEnabled(); }, 2000));
}

TEST_F(QuillnetPanel, TheAugmentationCountReachesTheProjectWhenTheJobHasFinished) {
  load();
  select_tab(1);
  child<QPushButton>("run_button")->click();
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(params().get_training_num_dims(), 0);
  // No interpreter here: the job ends without a count, and the group keeps its value.
  Q_EMIT queued_[0]->finished();
  EXPECT_EQ(params().get_training_num_dims(), 0);
}

// The count an augmentation returns is an edit of the project: the project is unsaved
// until a save writes it, also when the step ends while a save is writing its files
// (that save took the project before).
TEST_F(QuillnetPanel, TheAugmentationCountIsAnEditThatTheNextSaveWrites) {
  load();
  select_tab(1);
  child<QPushButton>("run_button")->click();
  ASSERT_EQ(queued_.size(), 1u);
  QuillnetJobTestAccess::set_num_dims(*qSharedPointerCast<QuillnetJob>(queued_[0]), 7);
  // Clears the unsaved mark beforehand, so that finding it set later can only be due to the count
  // that arrives with the finished job.
  prefs_.set_saved(true);
  const QString file = session_->get_filename();
  // The job finishes in the middle of the save, which has already taken the project without the
  // count. The end of that save must therefore not mark the project as saved.
  EXPECT_TRUE(test::deliverWhileSaving([&] { EXPECT_TRUE(session_->save_project(file)); },
                                       [&] { Q_EMIT queued_[0]->finished(); }));
  EXPECT_EQ(params().get_training_num_dims(), 7);
  EXPECT_TRUE(prefs_.not_saved());
  ASSERT_TRUE(session_->save_project(file));
  EXPECT_FALSE(prefs_.not_saved());
  // Loads the file into a new project, so the 7 is read from disk and not from the session's
  // memory.
  auto saved = std::make_shared<Project>();
  ASSERT_TRUE(saved->load(file.toStdString()));
  EXPECT_EQ(QuillnetParameters(saved).get_training_num_dims(), 7);
}

TEST_F(QuillnetPanel, DeletionStaysInsideTheProjectFolderWhateverFolderIsCurrent) {
  load();
  prepare_results();
  test::TempDir elsewhere;
  fs::create_directories(elsewhere.file("quillnet/model"));
  test::writeFile(elsewhere.file("quillnet/model/keep.txt"), "x");
  // The other folder has a quillnet/model of its own. If the panel deleted by a path relative to
  // the current folder, keep.txt would be lost and the project's model would remain.
  fs::current_path(elsewhere.path());
  select_tab(2);
  child<QPushButton>("run_button")->click();
  EXPECT_TRUE(fs::exists(elsewhere.file("quillnet/model/keep.txt")));
  EXPECT_FALSE(fs::exists(path("quillnet/model")));
}

// ---- result views

TEST_F(QuillnetPanel, AugmentationShowsTheSamplesTheBoxesLetThrough) {
  load();
  prepare_results();
  select_tab(1);
  // Shapes come in the order of the lines in TotalData.csv, and each label is taken from the
  // particle file, not from the image.
  EXPECT_EQ(labels(tool_->get_shapes()),
            (std::vector<std::string>{"s0_d0_local", "s1_d0_local", "s2_d0_local", "Generated_sample_0",
                                      "Generated_sample_1", "Generated_sample_2"}));
  EXPECT_EQ(tool_->get_display_feature(), "");
  child<QCheckBox>("original_data_checkbox")->setChecked(false);
  EXPECT_EQ(tool_->get_shapes().size(), 3u);

  // "Generated" anywhere in a line (here only in its image name) makes it a generated sample.
  write("quillnet/Augmentation/TotalData.csv", "Generated_image.nrrd,s4_d0_local.particles,1\n");
  child<QCheckBox>("generated_data_checkbox")->setChecked(false);
  EXPECT_TRUE(tool_->get_shapes().empty());
  // The spy is created after the earlier changes, so it counts only the next click: one change of
  // a box must give one refresh, not several.
  QSignalSpy views(tool_.get(), &QuillnetTool::update_view);
  child<QCheckBox>("generated_data_checkbox")->setChecked(true);
  EXPECT_EQ(labels(tool_->get_shapes()), std::vector<std::string>{"s4_d0_local"});
  EXPECT_EQ(views.count(), 1);
  // Tables and plots are refreshed with every view.
  EXPECT_EQ(child<QTableWidget>("table")->rowCount(), 1);
  EXPECT_FALSE(child<QLabel>("violin_plot")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(QuillnetPanel, UnreadableSamplesAreReportedAndSkipped) {
  load();
  write("quillnet/Augmentation/TotalData.csv",
        "a.nrrd,missing.particles,1\nlonely line\nb.nrrd,s2_d0_local.particles,1\n");
  // The capture has to be in place before the tab is chosen, because choosing it is what reads the
  // file and logs the messages.
  test::LogCapture log;
  select_tab(1);
  EXPECT_EQ(labels(tool_->get_shapes()), std::vector<std::string>{"s2_d0_local"});
  // The message gives the path as it stands in the file, not joined to the project folder. Neither
  // bad line stops the reading, so the sample on the third line still appears.
  EXPECT_TRUE(contains(log.errors(), "Unable to import point file: missing.particles"));
  EXPECT_TRUE(contains(log.warnings(), "Skipping augmentation line without a particle file: lonely line"));
}

TEST_F(QuillnetPanel, TrainingShowsTheSixExamplesWithTheirErrors) {
  load();
  select_tab(2);
  EXPECT_TRUE(tool_->get_shapes().empty());
  // The feature to colour by depends on the step alone, so it is set even while there are no
  // examples to show.
  EXPECT_EQ(tool_->get_display_feature(), "quillnet_error");

  prepare_results();
  fs::remove(path("quillnet/model/examples/train_worst.scalars"));
  tool_->update_meshes();
  const auto shapes = tool_->get_shapes();
  EXPECT_EQ(labels(shapes), (std::vector<std::string>{"best validation", "median validation", "worst validation",
                                                      "best training", "median training", "worst training"}));
  ASSERT_EQ(shapes.size(), 6u);
  const Eigen::VectorXf errors = shapes[0]->get_point_features("quillnet_error");
  ASSERT_EQ(errors.size(), 32);
  EXPECT_EQ(errors[31], 31.0f);
  // An example whose error file is missing is still shown, in its usual place, but carries no
  // values.
  EXPECT_EQ(shapes[5]->get_point_features("quillnet_error").size(), 0);
}

TEST_F(QuillnetPanel, ARewrittenResultFileIsReadAgainOnTheNextRefresh) {
  load();
  prepare_results();
  select_tab(2);
  const auto before = tool_->get_shapes();
  ASSERT_EQ(before.size(), 6u);
  // Two points of three coordinates replace the 32 particles, which is why the new shape holds 6
  // numbers.
  write("quillnet/model/examples/validation_best.particles", "1 2 3\n4 5 6\n");
  // A change to the error file alone is enough to have the shape built again, although its
  // particles are the same. The values are taken as read: one line gives one value, whatever the
  // number of particles.
  write("quillnet/model/examples/train_best.scalars", "7\n");
  // Progress reports double as refreshes: results a running step has rewritten show up without the
  // user changing the tab.
  tool_->handle_progress(10);
  const auto after = tool_->get_shapes();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[0]->get_local_correspondence_points().size(), 6);
  EXPECT_NE(after[3], before[3]);
  EXPECT_EQ(after[3]->get_point_features("quillnet_error").size(), 1);
  // Unchanged files give the shapes already built.
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[5], before[5]);
}

TEST_F(QuillnetPanel, TestingComparesEachPredictionWithItsGroomedSurface) {
  load();
  prepare_results();
  QTableWidget* table = child<QTableWidget>("testing_table");
  select_tab(3);
  const auto shapes = tool_->get_shapes();
  ASSERT_EQ(shapes.size(), 1u);
  // The tile is labelled as its row is: the subject's name, not its index.
  EXPECT_EQ(shapes[0]->get_annotations()[0], "s7");
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "name");
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "average distance");
  EXPECT_EQ(text(table, 0, 0), "s7");
  EXPECT_EQ(text(table, 0, 1), "computing...");

  // The surface is built in the background, so the event loop has to run until the mean replaces
  // the placeholder. The limit is generous and reached only if the build never ends.
  ASSERT_TRUE(waitFor([&] { return text(table, 0, 1) != "computing..."; }, 30000)) << "the prediction was never built";
  const MeshGroup predicted = shapes[0]->get_reconstructed_meshes(false);
  ASSERT_TRUE(predicted.valid());
  vtkPolyData* surface = predicted.meshes()[0]->get_poly_data();
  vtkDataArray* error = surface->GetPointData()->GetArray("quillnet_error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(text(table, 0, 1), QString::number(mean(error), 'g', 6).toStdString());
  // Subject 7, because the number in predicted_ft_7.particles is the subject's index in the
  // project.
  const MeshGroup groomed = session_->get_shapes()[7]->get_groomed_meshes(true);
  // Recomputes the distance from the predicted surface's points to the groomed surface's cells.
  // The direction matters: measured the other way round, the mean would be taken over other points
  // and could differ.
  const auto expected = Mesh(predicted.meshes()[0]->get_poly_data())
                            .distance(Mesh(groomed.meshes()[0]->get_poly_data()), Mesh::PointToCell)[0];
  EXPECT_NEAR(mean(error), mean(expected), 1e-9);
}

TEST_F(QuillnetPanel, TestingRowsStayWithTheirOwnPredictions) {
  load();
  prepare_results();
  const std::string folder = "quillnet/model/test_predictions/FT_Predictions/";
  fs::remove(path(folder + "predicted_ft_7.particles"));
  copy("s8_d0_local.particles", folder + "predicted_ft_8.particles");
  QTableWidget* table = child<QTableWidget>("testing_table");
  select_tab(3);
  ASSERT_EQ(tool_->get_shapes().size(), 1u);
  EXPECT_EQ(text(table, 0, 0), "s8");
  // The prediction of subject 7, listed first, appears between two refreshes: the one
  // row stays with subject 8, whose shape was built, and 7 waits for the next view.
  copy("s7_d0_local.particles", folder + "predicted_ft_7.particles");
  // This refresh fills in rows for the shapes already built and does not look for new ones.
  // show_testing_meshes builds the list anew, and there 7 comes before 8.
  tool_->update_testing_meshes();
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(text(table, 0, 0), "s8");
  tool_->show_testing_meshes();
  EXPECT_EQ(table->rowCount(), 2);
  EXPECT_EQ(text(table, 0, 0), "s7");
  EXPECT_EQ(text(table, 1, 0), "s8");
}

TEST_F(QuillnetPanel, OnlyTheTestingStepListensToNewMeshes) {
  load();
  prepare_results();
  select_tab(2);
  QSignalSpy views(tool_.get(), &QuillnetTool::update_view);
  tool_->handle_new_mesh();
  EXPECT_EQ(views.count(), 0);
  EXPECT_EQ(child<QTableWidget>("testing_table")->rowCount(), 0);
  select_tab(3);
  // Choosing the testing tab refreshes the view itself, so those signals are dropped before
  // counting the one the new mesh causes.
  views.clear();
  tool_->handle_new_mesh();
  EXPECT_EQ(views.count(), 1);
}

// ---- tables and plots

TEST_F(QuillnetPanel, TablesFollowTheirFilesTitlesAndGaps) {
  load();
  QTableWidget* log_table = child<QTableWidget>("training_table");
  QTableWidget* data_table = child<QTableWidget>("table");
  write("quillnet/model/train_log.csv", "epoch, train_loss ,val_loss\n1, 0.9 ,1.1\n2,0.5,0.7\n3,0.3,0.4\n");
  // The second line lacks its middle field, so "2" moves into column 1 and column 2 gets no item.
  // The "4" in the third line lies past the three columns the first line set and is dropped.
  write("quillnet/Augmentation/TotalData.csv", "a.nrrd,a.particles,1\nb.nrrd,,2\nc.nrrd,c.particles,3,4\n");
  tool_->update_tables();

  EXPECT_EQ(log_table->rowCount(), 3);
  EXPECT_EQ(log_table->columnCount(), 3);
  EXPECT_EQ(log_table->horizontalHeaderItem(1)->text(), " train_loss ");
  EXPECT_TRUE(log_table->verticalHeader()->isHidden());
  EXPECT_EQ(text(log_table, 0, 1), "0.9");

  EXPECT_EQ(data_table->rowCount(), 3);
  EXPECT_FALSE(data_table->verticalHeader()->isHidden());
  EXPECT_EQ(data_table->horizontalHeaderItem(0), nullptr);
  EXPECT_EQ(text(data_table, 1, 0), "b.nrrd");
  EXPECT_EQ(text(data_table, 1, 1), "2");
  EXPECT_EQ(text(data_table, 1, 2), "<none>");
  EXPECT_EQ(text(data_table, 2, 2), "3");

  // A vanished file leaves an empty grid of the old size; an empty file gives one column.
  fs::remove(path("quillnet/Augmentation/TotalData.csv"));
  // An empty log still has a title line with one empty field, hence one column and no rows. This
  // differs from a missing file, which leaves the table's size alone.
  write("quillnet/model/train_log.csv", "");
  tool_->update_tables();
  EXPECT_EQ(data_table->rowCount(), 3);
  EXPECT_EQ(data_table->columnCount(), 3);
  EXPECT_EQ(data_table->item(0, 0), nullptr);
  EXPECT_EQ(log_table->columnCount(), 1);
  EXPECT_EQ(log_table->rowCount(), 0);
}

TEST_F(QuillnetPanel, AnUnreadableTableIsReported) {
  load();
  write("quillnet/model/train_log.csv", "epoch\n1\n");
  fs::permissions(path("quillnet/model/train_log.csv"), fs::perms::none);
  // Some users, such as root, can open the file in spite of its permissions. The error cannot be
  // provoked then, so the test is skipped instead of failing.
  if (QFile(QString::fromStdString(path("quillnet/model/train_log.csv"))).open(QIODevice::ReadOnly)) {
    GTEST_SKIP() << "this user reads files without permission";
  }
  test::LogCapture log;
  tool_->update_tables();
  EXPECT_TRUE(contains(log.errors(), "Unable to open file: quillnet/model/train_log.csv"));
}

TEST_F(QuillnetPanel, PlotsFollowThePanelWidth) {
  REQUIRE_X_SERVER();
  load();
  prepare_results();
  select_tab(1);
  ASSERT_TRUE(show());
  QLabel* violin = child<QLabel>("violin_plot");
  for (int width : {438, 600}) {
    tool_->resize(width, 1400);
    // The resize has to be delivered before the plot is measured, since the panel scales it in
    // response to its new size.
    QCoreApplication::processEvents();
    // The plot takes 95 % of the panel's width, rounded down: 438 gives 416.1 and so 416, and 600
    // gives 570.
    EXPECT_EQ(violin->pixmap(Qt::ReturnByValue).width(), static_cast<int>(width * 0.95)) << width;
  }
  const QImage shot = test::save_screenshot(tool_.get(), "network-data");
  // The screenshot covers the whole panel, so the middle of the label is converted to the panel's
  // coordinates. Finding the plot's colour there shows that it was drawn, not just set on the
  // label.
  const QPoint centre = violin->mapTo(tool_.get(), violin->rect().center());
  EXPECT_EQ(shot.pixelColor(centre), QColor(40, 120, 200));

  fs::remove(path("quillnet/Augmentation/violin.png"));
  // Loading again after the file has gone must clear the label, or the plot of an earlier run
  // would stay on view.
  tool_->load_plots();
  EXPECT_TRUE(violin->pixmap(Qt::ReturnByValue).isNull());
}

}  // namespace
}  // namespace zorvane
