// The network job: its reproducible subject split, its names and its guarded deletions,
// and its calls into the Python packages on the real Python worker: against stand-ins
// that record every call, and end to end against our own packages.
//
// The interpreter starts once per process: every case that starts it is its own CTest
// entry; run together in one process, the later ones skip themselves.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Analyze/MeshManager.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Python/PythonWorker.h"
#include "Quillnet/QuillnetJob.h"
#include "Quillnet/QuillnetParameters.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/QuillnetProjects.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

//! A project in memory: subject s has the image "i<s>" (except `without_image`) and the
//! particles "p<s>".
std::shared_ptr<Project> namedProject(int subjects, double testing_split, int without_image = -1) {
  auto project = std::make_shared<Project>();
  project->set_domain_names({"a", "b"});
  std::vector<std::shared_ptr<Subject>> list;
  for (int s = 0; s < subjects; s++) {
    auto subject = std::make_shared<Subject>();
    if (s != without_image) {
      StringMap features;
      features["image"] = "i" + std::to_string(s);
      // The second feature, like the second domain's "q" file below, is a decoy: a list that picks
      // the wrong entry shows up as an "o" or "q" name.
      features["other"] = "o" + std::to_string(s);
      subject->set_feature_filenames(features);
    }
    subject->set_number_of_domains(2);
    subject->set_local_particle_filenames({"p" + std::to_string(s), "q" + std::to_string(s)});
    list.push_back(subject);
  }
  project->set_subjects(list);
  QuillnetParameters params(project);
  params.set_testing_split(testing_split);
  // The share must be saved into the project, since the job is handed only the project and no
  // parameters object.
  params.save_to_project();
  return project;
}

using Strings = std::vector<std::string>;

TEST(QuillnetJob, TheSplitIsTheShuffleCutByTheTestingShare) {
  struct Case {
    int subjects;
    double share;
    Strings training;
    Strings testing;
  };
  // The shuffled order is the same for every share; only the cut moves. The training count is
  // rounded down: 10 subjects at 25 percent give 7.5, so 7 train and 3 test, and a single subject
  // at 20 percent gives 0.8, so none train and it goes to testing. These orders are fixed
  // expectations, and any change to the shuffle breaks them.
  const std::vector<Case> cases = {
      {10, 20, {"6", "4", "0", "9", "2", "3", "1", "5"}, {"7", "8"}},
      {10, 25, {"6", "4", "0", "9", "2", "3", "1"}, {"5", "7", "8"}},
      {10, 0, {"6", "4", "0", "9", "2", "3", "1", "5", "7", "8"}, {}},
      {1, 20, {}, {"0"}},
      {0, 20, {}, {}},
  };
  for (const Case& c : cases) {
    const QuillnetJob job(namedProject(c.subjects, c.share), QuillnetTool::Testing);
    EXPECT_EQ(job.get_list(QuillnetJob::IdType, QuillnetJob::TrainingSplit), c.training) << c.subjects << " " << c.share;
    EXPECT_EQ(job.get_list(QuillnetJob::IdType, QuillnetJob::TestingSplit), c.testing) << c.subjects << " " << c.share;
  }
}

TEST(QuillnetJob, FilesAreTheFirstOfEachSubjectAndMissingOnesAreLeftOut) {
  // Subject 4 has no image but does have particles, so the training split gives 7 images and 8
  // particle files. The two lists therefore cannot be paired by index.
  const QuillnetJob job(namedProject(10, 20, 4), QuillnetTool::Augmentation);
  EXPECT_EQ(job.get_list(QuillnetJob::ImageType, QuillnetJob::TrainingSplit),
            (Strings{"i6", "i0", "i9", "i2", "i3", "i1", "i5"}));
  EXPECT_EQ(job.get_list(QuillnetJob::ParticleType, QuillnetJob::TrainingSplit),
            (Strings{"p6", "p4", "p0", "p9", "p2", "p3", "p1", "p5"}));
  EXPECT_EQ(job.get_list(QuillnetJob::ImageType, QuillnetJob::TestingSplit), (Strings{"i7", "i8"}));
  // Every call gives the same order.
  EXPECT_EQ(job.get_list(QuillnetJob::ImageType, QuillnetJob::TestingSplit), (Strings{"i7", "i8"}));
}

TEST(QuillnetJob, NamesByStep) {
  auto project = std::make_shared<Project>();
  const std::vector<std::pair<int, QString>> cases = {{0, "Quillnet: Split"},
                                                      {1, "Quillnet: Augmentation"},
                                                      {2, "Quillnet: Training"},
                                                      {3, "Quillnet: Testing"},
                                                      {7, "Quillnet"}};
  for (const auto& [mode, name] : cases) {
    // The cast lets the table include 7, which matches none of the four steps and falls back to
    // the plain name.
    QuillnetJob job(project, static_cast<QuillnetTool::ToolMode>(mode));
    EXPECT_EQ(job.name(), name);
    // The split step (and any other) calls nothing.
    if (mode == 0 || mode == 7) {
      job.run();
    }
  }
}

TEST(QuillnetJob, RemovalStaysInsideTheFolder) {
  test::TempDir dir;
  test::TempDir outside;
  const std::string folder = dir.file("project");
  fs::create_directories(folder + "/quillnet/model/examples");
  test::writeFile(folder + "/quillnet/model/examples/a.particles", "1 2 3\n");
  test::writeFile(folder + "/quillnet/data.csv", "x");
  test::writeFile(outside.file("keep.csv"), "x");
  // A link that lies inside the folder but leads out of it: a check on the path's text alone would
  // accept everything below it.
  fs::create_symlink(outside.path(), folder + "/quillnet/link");
  const QString base = QString::fromStdString(folder);

  // A folder is removed together with its contents.
  EXPECT_TRUE(QuillnetJob::remove_inside(base, "quillnet/model"));
  EXPECT_FALSE(fs::exists(folder + "/quillnet/model"));
  EXPECT_TRUE(QuillnetJob::remove_inside(base, "quillnet/data.csv"));
  EXPECT_FALSE(fs::exists(folder + "/quillnet/data.csv"));
  // A path that does not exist counts as removed, so callers can clear leftovers without checking
  // for them first.
  EXPECT_TRUE(QuillnetJob::remove_inside(base, "quillnet/never"));

  const QString escape = QDir(base).relativeFilePath(QString::fromStdString(outside.file("keep.csv")));
  // Makes sure the path really climbs out of the folder; otherwise the refusal below would prove
  // nothing.
  ASSERT_TRUE(escape.startsWith("../"));
  EXPECT_FALSE(QuillnetJob::remove_inside(base, escape));
  // Refused both for a file reached through the link and for the link itself.
  EXPECT_FALSE(QuillnetJob::remove_inside(base, "quillnet/link/keep.csv"));
  EXPECT_FALSE(QuillnetJob::remove_inside(base, "quillnet/link"));
  // Checked last, so it covers all three refused calls.
  EXPECT_TRUE(fs::exists(outside.file("keep.csv")));
}

TEST(QuillnetJob, TheProjectFolderIsTheOneTheProjectWasGiven) {
  test::TempDir dir;
  test::CurrentDirGuard cwd;
  auto project = std::make_shared<Project>();
  fs::current_path(dir.path());
  // Without a project path the current folder is used. Both sides are compared in canonical form
  // because a temporary folder may itself be reached through a symbolic link.
  EXPECT_EQ(QuillnetJob::project_folder(project).toStdString(), fs::canonical(dir.path()).string());
  test::TempDir other;
  project->set_project_path(other.path());
  // Puts the current folder back on the first one, so the next check can pass only if the
  // project's own path wins over it.
  fs::current_path(dir.path());
  EXPECT_EQ(QuillnetJob::project_folder(project).toStdString(), fs::canonical(other.path()).string());
}

// ---- on the Python worker

bool claimInterpreter() {
  // Lives as long as the process: the first caller gets true and every later one false, whichever
  // test it comes from.
  static bool claimed = false;
  const bool first = !claimed;
  claimed = true;
  return first;
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in and
// must leave the test body itself. It belongs before start(), which creates the worker.
#define REQUIRE_FRESH_INTERPRETER()                                                         \
  if (!claimInterpreter()) {                                                                \
    GTEST_SKIP() << "the interpreter starts once per process: run this case through ctest"; \
  }

using zorvane::test::waitFor;

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool startsWith(const std::vector<std::string>& lines, const std::string& start) {
  // rfind with position 0 can match only at the very start of a line. This is for lines that end
  // in a varying part, such as a duration.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

//! The panel over a saved project, its steps run on a real Python worker.
class QuillnetPython : public ::testing::Test {
 protected:
  void SetUp() override { tool_ = std::make_unique<QuillnetTool>(prefs_); }

  void TearDown() override {
    // The tool goes first, since its runner calls into worker_ and it was given the session. The
    // worker goes last of the three, and home_ stays until the fixture itself is destroyed.
    tool_.reset();
    session_.reset();
    worker_.reset();
  }

  void start(const std::vector<std::string>& packages, const test::QuillnetStudy& study) {
    // The Python home is set up before the worker is created, so the packages a test names are in
    // place by the time Python is needed.
    home_ = std::make_unique<test::QuillnetPythonHome>(packages);
    worker_ = QSharedPointer<PythonWorker>::create();
    QuillnetJobRunner runner;
    // Both callbacks capture the fixture and look up worker_ when they are called, so they are
    // valid only while the fixture holds a worker.
    runner.run = [this](QSharedPointer<Job> job) { worker_->run_job(job); };
    runner.abort = [this]() { worker_->abort_job(); };
    tool_->set_job_runner(runner);
    const std::string file = test::makeQuillnetProject(dir_.path(), study);
    session_ = QSharedPointer<Session>::create(prefs_);
    // The project is loaded and the tool state set before the panel gets the session, so the panel
    // never sees a session without a project.
    ASSERT_TRUE(session_->load_project(QString::fromStdString(file)));
    session_->set_tool_state(Session::QUILLNET_C);
    tool_->set_session(session_);
  }

  template <class T>
  T* child(const char* name) {
    // Looks the widget up by object name and type. A wrong name or type gives null, which the
    // tests use without checking, so renaming a widget in the panel means changing it here too.
    return tool_->findChild<T*>(name);
  }

  //! Runs the tab's step and waits until the panel is idle again.
  bool run_step(int tab) {
    child<QTabWidget>("tab_widget")->setCurrentIndex(tab);
    QPushButton* run = child<QPushButton>("run_button");
    // Read after the tab change, because the button's text depends on the tab, and before the
    // click, because the text differs while a step runs.
    const QString idle = run->text();
    run->click();
    // Gives up after 240000 ms, which is four minutes. True means only that the panel is idle
    // again: a step that ended in an error returns true as well, so tests have to look at the log
    // for success.
    return waitFor([&] { return run->text() == idle && child<QTabWidget>("tab_widget")->isEnabled(); }, 240000);
  }

  // Reads the project anew on each call, so it sees what the latest step saved there.
  int num_dims() { return QuillnetParameters(session_->get_project()).get_training_num_dims(); }

  std::string data_ = test::quillnetTestData();
  test::TempDir dir_;
  // Declared after dir_ and so destroyed before it, which ends the guard while the temporary
  // folder still exists.
  test::CurrentDirGuard cwd_;
  std::unique_ptr<test::QuillnetPythonHome> home_;
  Preferences prefs_;
  QSharedPointer<PythonWorker> worker_;
  std::unique_ptr<QuillnetTool> tool_;
  QSharedPointer<Session> session_;
};

//! One recorded argument: its Python type and value.
struct Arg {
  const char* type;
  QJsonValue value;
};

void expectCall(const QJsonValue& recorded, const char* name, const std::vector<Arg>& args) {
  const QJsonObject call = recorded.toObject();
  ASSERT_EQ(call["call"].toString().toStdString(), name);
  const QJsonArray got = call["args"].toArray();
  ASSERT_EQ(got.size(), static_cast<int>(args.size())) << name;
  for (size_t i = 0; i < args.size(); i++) {
    const QJsonObject arg = got[static_cast<int>(i)].toObject();
    // The type is compared separately because a JSON number does not tell a Python int from a
    // float: 3 and 3.0 have equal values.
    EXPECT_EQ(arg["type"].toString().toStdString(), args[i].type) << name << " argument " << i;
    EXPECT_EQ(arg["value"], args[i].value) << name << " argument " << i;
    // For a list, the type of each item was recorded too, and every one must be a plain Python
    // string.
    if (arg["type"] == "list") {
      for (const auto& item : arg["items"].toArray()) {
        EXPECT_EQ(item.toString(), "str") << name << " argument " << i;
      }
    }
  }
}

QJsonArray texts(const Strings& list) {
  QJsonArray array;
  for (const auto& text : list) {
    array.append(QString::fromStdString(text));
  }
  return array;
}

TEST_F(QuillnetPython, EveryCallCarriesItsArgumentsInTheirTypes) {
  REQUIRE_FRESH_INTERPRETER();
  test::QuillnetStudy study;
  study.images = false;
  // The subject without an image is one of the training subjects, so the image and particle lists
  // passed to Python differ in length.
  study.without_image = 4;
  start({data_ + "/python/api65", data_ + "/python/quillnet"}, study);
  test::LogCapture log;
  child<QComboBox>("sampler_type")->setCurrentText("KDE");

  ASSERT_TRUE(run_step(1));
  // This count comes back from the augmentation call and is saved in the project. It turns up
  // again below as the int 5 passed to prepareConfigFile.
  EXPECT_EQ(num_dims(), 5);
  ASSERT_TRUE(run_step(2));
  // Created by hand because the recording packages do not produce it, and test_names.txt is
  // expected in it after the testing step.
  fs::create_directories(dir_.file("quillnet/TorchDataLoaders"));
  ASSERT_TRUE(run_step(3));
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();

  const QJsonArray calls = test::recordedQuillnetCalls(dir_.path());
  ASSERT_EQ(calls.size(), 7);
  Strings images, particles;
  // The shuffled order of ten subjects without the last two, which are the testing share. Order
  // matters, since the lists are compared item by item.
  for (const char* s : {"6", "4", "0", "9", "2", "3", "1", "5"}) {
    if (std::string(s) != "4") {
      images.push_back(std::string("s") + s + "_image.nrrd");
    }
    particles.push_back(std::string("s") + s + "_d0_local.particles");
  }
  // A default QJsonValue is null, the recorded form of Python's None.
  const QJsonValue none;
  // The sampler chosen as "KDE" arrives in lower case, and the thread count is taken from the
  // machine running the test, so it cannot be a fixed number.
  expectCall(calls[0], "runDataAugmentation",
             {{"str", "quillnet/Augmentation/"}, {"list", texts(images)}, {"list", texts(particles)}, {"int", 3},
              {"int", 3}, {"float", 0.95}, {"str", "kde"}, {"int", 0}, {"int", QThread::idealThreadCount()},
              {"NoneType", none}});
  expectCall(calls[1], "visualizeAugmentation",
             {{"str", "quillnet/Augmentation/TotalData.csv"}, {"str", "violin"}, {"bool", false}});
  expectCall(calls[2], "getTrainValLoaders",
             {{"str", "quillnet/TorchDataLoaders/"}, {"str", "quillnet/Augmentation/TotalData.csv"}, {"int", 8},
              {"float", 0.75}, {"str", "quillnet/DownsampledImages/"}, {"float", 0.8}});
  expectCall(calls[3], "getTestLoader",
             {{"str", "quillnet/TorchDataLoaders/"}, {"list", texts({"s7_image.nrrd", "s8_image.nrrd"})},
              {"float", 0.75}, {"str", "quillnet/DownsampledImages/"}});
  expectCall(calls[4], "prepareConfigFile",
             {{"str", "quillnet/configuration.json"}, {"str", "model"}, {"int", 5}, {"str", "quillnet/"},
              {"str", "quillnet/TorchDataLoaders/"}, {"str", "quillnet/Augmentation/"}, {"int", 100},
              {"float", 0.001}, {"bool", true}, {"bool", true}, {"int", 2}, {"float", 0.001}});
  expectCall(calls[5], "trainQuillnet", {{"str", "quillnet/configuration.json"}});
  expectCall(calls[6], "testQuillnet", {{"str", "quillnet/configuration.json"}});

  // The ids are written the way Python prints a list of strings, with single quotes, and they are
  // the subject indices, not the names "s7" and "s8".
  EXPECT_EQ(test::readFile(dir_.file("quillnet/TorchDataLoaders/test_names.txt")), "['7', '8']");
  for (const char* step : {"Augmentation", "Training", "Testing"}) {
    EXPECT_TRUE(contains(log.messages(), std::string("Running Task: Quillnet: ") + step)) << step;
    EXPECT_TRUE(startsWith(log.messages(), std::string("Quillnet: ") + step + " complete.  Duration: ")) << step;
  }
  const Strings order = {"Quillnet: Loading Train/Validation Loaders", "Quillnet: Loading Test Loader",
                         "Quillnet: Preparing Config File", "Quillnet: Training", "Quillnet: Testing"};
  // Checks only that each line was logged; the order of the calls themselves is covered by the
  // recorded list above.
  for (const auto& line : order) {
    EXPECT_TRUE(contains(log.messages(), line)) << line;
  }
}

TEST_F(QuillnetPython, ARealCountIsTruncatedAndAnythingElseEndsTheStep) {
  REQUIRE_FRESH_INTERPRETER();
  test::QuillnetStudy study;
  study.images = false;
  start({data_ + "/python/api65", data_ + "/python/quillnet"}, study);
  test::LogCapture log;

  // Sets the count that the recording package returns. 3.7 must become 3, so the value is cut off
  // and not rounded to 4.
  test::writeFile(dir_.file("quillnet_fake_result.json"), "{\"dims\": 3.7}");
  ASSERT_TRUE(run_step(1));
  EXPECT_EQ(num_dims(), 3);

  test::writeFile(dir_.file("quillnet_fake_result.json"), "{\"dims\": \"abc\"}");
  // The step fails, yet this still holds because the panel returns to idle. The count saved by the
  // first run must survive the failure.
  ASSERT_TRUE(run_step(1));
  EXPECT_EQ(num_dims(), 3);
  ASSERT_FALSE(log.errors().empty());
  EXPECT_NE(log.errors().back().find("TypeError"), std::string::npos) << log.errors().back();
  const QJsonArray calls = test::recordedQuillnetCalls(dir_.path());
  // Two calls from the first run and one from the second: the bad count ends the step before
  // visualizeAugmentation is called again.
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(calls[2].toObject()["call"].toString(), "runDataAugmentation");
  EXPECT_EQ(child<QPushButton>("run_button")->text(), "Run Data Augmentation");
}

TEST_F(QuillnetPython, AMovedWorkingFolderEndsTheStepBeforeAnyCall) {
  REQUIRE_FRESH_INTERPRETER();
  test::QuillnetStudy study;
  study.images = false;
  start({data_ + "/python/api65", data_ + "/python/quillnet"}, study);
  test::TempDir elsewhere;
  // Moved after start(), so the project was loaded with one current folder and the step runs with
  // another.
  fs::current_path(elsewhere.path());
  test::LogCapture log;
  ASSERT_TRUE(run_step(2));
  EXPECT_TRUE(contains(log.errors(), QuillnetJob::FOLDER_CHANGED_C));
  // A call would have left its record in one of the two folders. With neither file present, the
  // step stopped before reaching Python.
  EXPECT_FALSE(fs::exists(dir_.file("quillnet_calls.json")));
  EXPECT_FALSE(fs::exists(elsewhere.file("quillnet_calls.json")));
}

TEST_F(QuillnetPython, OurPackagesAugmentTrainAndTestEndToEnd) {
  REQUIRE_FRESH_INTERPRETER();
  const std::string packages = data_ + "/../../Studio/Python/packages";
  start({packages, std::string(ZORVANE_BUILD_DIR) + "/lib"}, {});
  // Short training keeps the run small, and the numbers matter further down: 2 epochs and 1
  // fine-tuning epoch account for the 3 rows expected in the training table.
  child<QLineEdit>("training_epochs")->setText("2");
  child<QLineEdit>("training_fine_tuning_epochs")->setText("1");
  test::LogCapture log;

  ASSERT_TRUE(run_step(1));
  // Fatal, unlike most checks here, because training needs what augmentation wrote and testing
  // needs the trained model.
  ASSERT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_GT(num_dims(), 0);
  EXPECT_TRUE(fs::exists(dir_.file("quillnet/Augmentation/violin.png")));
  EXPECT_EQ(child<QTableWidget>("table")->rowCount(), 8 + 3);
  ASSERT_TRUE(run_step(2));
  ASSERT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_EQ(child<QTableWidget>("training_table")->rowCount(), 3);
  EXPECT_EQ(tool_->get_shapes().size(), 6u);
  ASSERT_TRUE(run_step(3));
  ASSERT_TRUE(log.errors().empty()) << log.errors().front();

  for (const char* step : {"Augmentation", "Training", "Testing"}) {
    EXPECT_TRUE(contains(log.messages(), std::string("Running Task: Quillnet: ") + step)) << step;
    EXPECT_TRUE(startsWith(log.messages(), std::string("Quillnet: ") + step + " complete.  Duration: ")) << step;
  }
  // Connected by hand, and before update_meshes(), so that meshes finished from then on reach the
  // panel.
  QObject::connect(session_->get_mesh_manager().get(), &MeshManager::new_mesh, tool_.get(),
                   &QuillnetTool::handle_new_mesh);
  tool_->update_meshes();
  QTableWidget* table = child<QTableWidget>("testing_table");
  ASSERT_EQ(table->rowCount(), 2);
  const auto distance_known = [&](int row) {
    QTableWidgetItem* item = table->item(row, 1);
    bool number = false;
    // The comma runs the conversion first, which sets number, and then yields it as the result. A
    // missing item counts as not known yet.
    return item && (item->text().toDouble(&number), number);
  };
  // The distances are filled in only as meshes arrive, so the table has its rows before it has
  // these values.
  EXPECT_TRUE(waitFor([&] { return distance_known(0) && distance_known(1); }, 60000));
  // The testing share in shuffled order, shown by subject name.
  EXPECT_EQ(table->item(0, 0)->text(), "s7");
  EXPECT_EQ(table->item(1, 0)->text(), "s8");
}

}  // namespace
}  // namespace zorvane
