#include <gtest/gtest.h>

#include <unistd.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Groom/GroomParameters.h"
#include "Groom/GroomTool.h"
#include "Image/Image.h"
#include "Interface/Telemetry.h"
#include "Interface/TelemetryConfig.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/LockedProjectSave.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Studio/WhileSaving.h"
#include "Studio/WindowHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

using test::dialogs;

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

int count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

//! The questions asked since the last reset of the dialog double.
std::vector<test::TestDialogs::Shown> questions() {
  std::vector<test::TestDialogs::Shown> result;
  for (const auto& shown : dialogs().shown) {
    if (shown.kind == "question" && shown.title == "Are you sure?") {
      result.push_back(shown);
    }
  }
  return result;
}

const char* const SKIP_QUESTION =
    "Are you sure your input data is already groomed?\n\nThe image volumes must already be distance "
    "transforms.\n\nIs that correct?";
const char* const FAST_MARCHING_QUESTION =
    "Fast Marching is not selected.\nAre you sure your input data is already a distance transform?\n\n"
    "The image volumes must already be distance transforms.\n\nIs that correct?";

//! Telemetry that posts to a closed port of this machine: every event it sends comes
//! back undelivered and waits in the settings, where the tests read it.
TelemetryConfig loopback_telemetry() {
  TelemetryConfig config;
  config.host = "127.0.0.1";
  config.measurement_id = "G-TEST";
  config.api_secret = "not-a-secret";
  return config;
}

//! A shown groom panel over a session in a fresh temporary folder made current.
class GroomToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_SERVER();
    QDir::setCurrent(QString::fromStdString(dir_.path()));
    prefs_.set_groom_file_template("mygroom");
    session_ = QSharedPointer<Session>::create(prefs_);
    tool_ = std::make_unique<GroomTool>(prefs_, telemetry_);
    tool_->resize(500, 1136);
    tool_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool_.get()));
  }

  void TearDown() override {
    // A run left going must end before its folder goes.
    WorkerThreads::wait_all(60000);
    QCoreApplication::processEvents();
  }

  template <typename T>
  T* widget(const char* name) {
    T* found = tool_->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QCheckBox* check(const char* name) { return widget<QCheckBox>(name); }
  QLineEdit* edit(const char* name) { return widget<QLineEdit>(name); }
  QComboBox* combo(const char* name) { return widget<QComboBox>(name); }
  QPushButton* button(const char* name) { return widget<QPushButton>(name); }

  //! Writes the subjects' input files and saves the project as "groom.zvproj":
  //! `types` has one letter per domain ('I' a 32 x 32 x 20 ellipsoid segmentation at
  //! spacing (0.5, 0.5, 1.2), 'M' a sphere mesh); the subjects carry the "side" column
  //! L, R, L, ... unless `side` is false.
  std::string save_project(const std::string& types, int subjects = 3, bool side = true, bool particles = false) {
    test::AnalysisStudy study;
    study.subjects = subjects;
    study.domains = static_cast<int>(types.size());
    study.resolution = 8;
    study.particles = 8;
    study.particle_files = particles;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    for (int s = 0; s < subjects; s++) {
      std::vector<std::string> originals;
      for (size_t d = 0; d < types.size(); d++) {
        const std::string stem = "in" + std::to_string(s) + "_d" + std::to_string(d);
        if (types[d] == 'I') {
          Image(test::makeEllipsoidSegmentation({32, 32, 20}, {0.5, 0.5, 1.2}, {10, 10, 6}))
              .write(dir_.file(stem + ".nrrd"));
          originals.push_back(stem + ".nrrd");
        } else {
          auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
          writer->SetInputData(test::makeUVSphere(10.0 + s, 16));
          writer->SetFileName(dir_.file(stem + ".vtk").c_str());
          writer->Write();
          originals.push_back(stem + ".vtk");
        }
      }
      auto subject = project->get_subjects()[static_cast<size_t>(s)];
      subject->set_original_filenames(originals);
      if (side) {
        subject->set_extra_values({{"side", s % 2 == 0 ? "L" : "R"}});
      }
    }
    const std::string path = dir_.file("groom.zvproj");
    EXPECT_TRUE(project->save(path));
    return path;
  }

  //! Opens the saved project in the session and gives the session to the panel, as
  //! the main window does, then chooses the groom tool.
  void open(const std::string& path) {
    ASSERT_TRUE(session_->load_project(QString::fromStdString(path)));
    tool_->set_session(session_);
    tool_->activate();
  }

  std::shared_ptr<Project> project() { return session_->get_project(); }
  Parameters groom_set(const std::string& domain = "") { return project()->get_parameters("groom", domain); }
  std::string stored(const std::string& key, const std::string& domain = "") {
    return groom_set(domain).get(key, "<absent>");
  }
  void store(const std::string& domain, const std::vector<std::pair<std::string, std::string>>& values) {
    Parameters params = groom_set(domain);
    for (const auto& value : values) {
      params.set(value.first, value.second);
    }
    project()->set_parameters("groom", params, domain);
  }

  //! Types `text` into the control and presses Enter.
  void type(QWidget* control, const QString& text) {
    control->setFocus();
    if (auto* spin_box = qobject_cast<QAbstractSpinBox*>(control)) {
      spin_box->selectAll();
    } else if (auto* line_edit = qobject_cast<QLineEdit*>(control)) {
      line_edit->selectAll();
    }
    QTest::keyClicks(control, text);
    QTest::keyClick(control, Qt::Key_Return);
  }

  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
  QNetworkAccessManager network_;
  Telemetry telemetry_{prefs_, loopback_telemetry(), &network_};
  QSharedPointer<Session> session_;
  std::unique_ptr<GroomTool> tool_;
};

TEST_F(GroomToolTest, StoredValuesComeBackExceptTheDocumentedConversions) {
  open(save_project("I", 3));
  project()->clear_parameters("groom");
  tool_->store_params();
  // A set stored afresh lists its keys in this order.
  std::vector<std::string> keys;
  for (const auto& entry : groom_set().get_map()) {
    keys.push_back(entry.first);
  }
  const std::vector<std::string> order = {
      "alignment_enabled", "alignment_method", "antialias", "pad", "pad_value", "fastmarching", "blur", "blur_sigma",
      "isolate", "fill_holes", "fill_mesh_holes", "antialias_amount", "groom_output_prefix", "convert_to_mesh",
      "mesh_smooth", "mesh_smoothing_method", "mesh_smoothing_vtk_laplacian_iterations",
      "mesh_smoothing_vtk_laplacian_relaxation", "mesh_smoothing_vtk_windowed_sinc_iterations",
      "mesh_smoothing_vtk_windowed_sinc_passband", "crop", "reflect", "reflect_column", "reflect_choice",
      "reflect_axis", "resample", "isotropic", "iso_spacing", "spacing", "remesh", "remesh_percent_mode",
      "remesh_percent", "remesh_num_vertices", "remesh_gradation", "skip_grooming", "groom_all_domains_the_same"};
  EXPECT_EQ(keys, order);

  struct Row {
    std::string key, in, out;
  };
  const std::vector<Row> rows = {
      {"alignment_enabled", "false", "false"},
      {"alignment_method", "Iterative Closest Point", "Iterative Closest Point"},
      {"antialias", "false", "false"},
      {"pad", "false", "false"},
      {"pad_value", "7", "7"},
      {"fastmarching", "false", "false"},
      {"blur", "false", "false"},
      {"blur_sigma", "3.25", "3.250000"},
      {"isolate", "false", "false"},
      {"fill_holes", "false", "false"},
      {"fill_mesh_holes", "true", "true"},
      {"antialias_amount", "23", "23"},
      {"groom_output_prefix", "old_prefix", "mygroom"},
      {"convert_to_mesh", "true", "true"},
      {"mesh_smooth", "true", "true"},
      {"mesh_smoothing_method", "WindowedSinc", "WindowedSinc"},
      {"mesh_smoothing_vtk_laplacian_iterations", "12", "12"},
      {"mesh_smoothing_vtk_laplacian_relaxation", "0.7", "0.700000"},
      {"mesh_smoothing_vtk_windowed_sinc_iterations", "15", "15"},
      {"mesh_smoothing_vtk_windowed_sinc_passband", "0.125", "0.125000"},
      {"crop", "false", "false"},
      {"reflect", "true", "true"},
      {"reflect_column", "side", "side"},
      {"reflect_choice", "R", "R"},
      {"reflect_axis", "Z", "Z"},
      {"resample", "false", "false"},
      {"isotropic", "false", "false"},
      {"iso_spacing", "0.75", "0.750000"},
      {"spacing", "0.25 0.5 1.5", "0.25 0.5 1.5"},
      {"remesh", "false", "false"},
      {"remesh_percent_mode", "false", "false"},
      {"remesh_percent", "40", "40.000000"},
      {"remesh_num_vertices", "1234", "1234"},
      {"remesh_gradation", "1.5", "1.500000"},
      {"groom_all_domains_the_same", "false", "false"},
      // Loading never sets the box: its state is stored.
      {"skip_grooming", "true", "false"},
  };
  project()->clear_parameters("groom");
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& row : rows) {
    values.emplace_back(row.key, row.in);
  }
  store("", values);
  // Opened afresh: the first load of a project already knows its reflect columns.
  tool_->set_session(session_);
  tool_->store_params();
  for (const auto& row : rows) {
    EXPECT_EQ(stored(row.key), row.out) << row.key;
  }
}

TEST_F(GroomToolTest, AMeshProjectWithoutGroomSettingsShowsTheDefaults) {
  open(save_project("M", 2));
  EXPECT_TRUE(check("antialias_checkbox")->isChecked());
  EXPECT_FALSE(check("mesh_smooth")->isChecked());
  EXPECT_FALSE(check("convert_mesh_checkbox")->isChecked());
  EXPECT_FALSE(check("reflect_checkbox")->isChecked());
  EXPECT_TRUE(check("apply_to_all_domains")->isChecked());
  EXPECT_EQ(widget<QSpinBox>("padding_amount")->value(), 10);
  EXPECT_EQ(widget<QDoubleSpinBox>("blur_sigma")->value(), 2.0);
  EXPECT_EQ(combo("mesh_smooth_method")->currentText(), "Laplacian");
  EXPECT_EQ(widget<QStackedWidget>("mesh_smooth_stack")->currentIndex(), 1);
  EXPECT_EQ(edit("laplacian_iterations")->text(), "10");
  EXPECT_EQ(edit("laplacian_relaxation")->text(), "1");
  EXPECT_EQ(edit("sinc_passband")->text(), "0.05");
  EXPECT_EQ(edit("remesh_num_vertices")->text(), "3000");
  EXPECT_EQ(widget<QSlider>("remesh_percent_slider")->value(), 75);
  EXPECT_EQ(widget<QDoubleSpinBox>("remesh_gradation_spinbox")->value(), 1.0);
  EXPECT_EQ(combo("alignment_box")->currentText(), "Center");
  EXPECT_EQ(combo("reflect_axis")->currentText(), "X");
  // Not an image domain: the spacing edits keep the form's text.
  EXPECT_EQ(edit("spacing_iso")->text(), "0");
  EXPECT_EQ(edit("spacing_x")->text(), "0");
}

TEST_F(GroomToolTest, SlidersAndSpinBoxesFollowEachOther) {
  open(save_project("M", 1));
  auto* percent_slider = widget<QSlider>("remesh_percent_slider");
  auto* percent_box = widget<QDoubleSpinBox>("remesh_percent_spinbox");
  auto* gradation_slider = widget<QSlider>("remesh_gradation_slider");
  auto* gradation_box = widget<QDoubleSpinBox>("remesh_gradation_spinbox");
  check("remesh_percent_checkbox")->setChecked(true);

  // Values another front end stored.
  store("", {{"remesh_percent", "37.5"}, {"remesh_gradation", "0.3"}});
  tool_->load_params();
  EXPECT_EQ(percent_slider->value(), 37);
  EXPECT_DOUBLE_EQ(percent_box->value(), 37.5);
  EXPECT_EQ(gradation_slider->value(), 15);
  EXPECT_EQ(gradation_box->text(), "0.30");
  tool_->store_params();
  EXPECT_EQ(stored("remesh_percent"), "37.000000");

  // Values typed by the user.
  percent_slider->setValue(50);
  type(percent_box, "37.5");
  EXPECT_EQ(percent_slider->value(), 37);
  EXPECT_DOUBLE_EQ(percent_box->value(), 37.0);
  struct Case {
    QString typed;
    int slider;
    double shown;
  };
  for (const Case& c : {Case{"1.05", 52, 1.04}, Case{"1.1", 55, 1.1}}) {
    SCOPED_TRACE(c.typed.toStdString());
    type(gradation_box, c.typed);
    EXPECT_EQ(gradation_slider->value(), c.slider);
    EXPECT_DOUBLE_EQ(gradation_box->value(), c.shown);
  }
  type(gradation_box, "1.05");
  tool_->store_params();
  EXPECT_EQ(stored("remesh_gradation"), "1.040000");
}

TEST_F(GroomToolTest, TextEditsAndChoicesConvertAsDocumented) {
  open(save_project("I", 1));
  check("remesh_percent_checkbox")->setChecked(false);
  check("isotropic_checkbox")->setChecked(false);
  type(edit("remesh_num_vertices"), "abc");
  type(edit("spacing_x"), "wide");
  tool_->store_params();
  EXPECT_EQ(stored("remesh_num_vertices"), "0");
  EXPECT_EQ(stored("spacing"), "0 0.5 1.2");

  // The iteration edits take whole numbers from 0 only.
  combo("mesh_smooth_method")->setCurrentText("WindowedSinc");
  check("mesh_smooth")->setChecked(true);
  for (const char* name : {"laplacian_iterations", "sinc_iterations"}) {
    SCOPED_TRACE(name);
    combo("mesh_smooth_method")->setCurrentIndex(std::string(name) == "sinc_iterations" ? 0 : 1);
    edit(name)->clear();
    edit(name)->setFocus();
    QTest::keyClicks(edit(name), "-1.5");
    EXPECT_EQ(edit(name)->text(), "15");
  }

  // A method no item carries leaves the choice and the page as they were.
  combo("mesh_smooth_method")->setCurrentIndex(0);
  store("", {{"mesh_smoothing_method", "Taubin"}});
  tool_->load_params();
  EXPECT_EQ(combo("mesh_smooth_method")->currentIndex(), 0);
  EXPECT_EQ(widget<QStackedWidget>("mesh_smooth_stack")->currentIndex(), 0);
}

TEST_F(GroomToolTest, ShowHideAndEnableRules) {
  open(save_project("M", 1));
  // Remesh box: hidden with remeshing off, whatever the percentage box shows.
  for (bool percent : {true, false}) {
    check("remesh_percent_checkbox")->setChecked(percent);
    check("remesh_checkbox")->setChecked(true);
    EXPECT_TRUE(widget<QGroupBox>("remesh_box")->isVisible());
    EXPECT_EQ(widget<QSlider>("remesh_percent_slider")->isVisible(), percent);
    EXPECT_EQ(edit("remesh_num_vertices")->isVisible(), !percent);
    check("remesh_checkbox")->setChecked(false);
    EXPECT_FALSE(widget<QGroupBox>("remesh_box")->isVisible());
  }
  // Isotropic spacing: one edit or three.
  check("resample_checkbox")->setChecked(true);
  for (bool isotropic : {true, false}) {
    check("isotropic_checkbox")->setChecked(isotropic);
    EXPECT_EQ(edit("spacing_iso")->isEnabled(), isotropic);
    for (const char* name : {"spacing_x", "spacing_y", "spacing_z"}) {
      EXPECT_EQ(edit(name)->isEnabled(), !isotropic) << name;
    }
    EXPECT_EQ(widget<QLabel>("spacing_label_y")->isEnabled(), !isotropic);
  }
  // The single-purpose slots.
  check("blur_checkbox")->setChecked(false);
  EXPECT_FALSE(widget<QDoubleSpinBox>("blur_sigma")->isEnabled());
  check("reflect_checkbox")->setChecked(false);
  EXPECT_FALSE(combo("reflect_axis")->isVisible());
  check("reflect_checkbox")->setChecked(true);
  EXPECT_TRUE(combo("reflect_axis")->isVisible());
  // A click on a header hides its section's content, a second one shows it again.
  QTest::mouseClick(widget<QLabel>("mesh_label"), Qt::LeftButton);
  EXPECT_FALSE(widget<QWidget>("mesh_content")->isVisible());
  EXPECT_FALSE(widget<QToolButton>("mesh_open_button")->isChecked());
  QTest::mouseClick(button("mesh_header"), Qt::LeftButton);
  EXPECT_TRUE(widget<QWidget>("mesh_content")->isVisible());
}

TEST_F(GroomToolTest, SectionHeadersAreOrangeBarsInOrder) {
  open(save_project("IM", 3));
  combo("domain_box")->setCurrentIndex(0);
  check("apply_to_all_domains")->setChecked(false);
  check("convert_mesh_checkbox")->setChecked(true);
  for (const char* name : {"domain_panel", "image_panel", "mesh_panel", "alignment_panel"}) {
    EXPECT_TRUE(widget<QWidget>(name)->isVisible()) << name;
  }
  const QImage image = test::save_screenshot(tool_.get(), "groom_sections");
  // Runs of rows that are orange under the gradient, right of the titles.
  const int x = image.width() - 30;
  std::vector<int> bars;
  bool inside = false;
  for (int y = 0; y < image.height(); y++) {
    const QColor c = image.pixelColor(x, y);
    const bool orange = c.red() >= 150 && c.red() <= 192 && c.green() >= 60 && c.green() <= 92 && c.blue() <= 8;
    if (orange && !inside) {
      bars.push_back(y);
    }
    inside = orange;
  }
  ASSERT_EQ(bars.size(), 4u);
  const char* headers[] = {"domain_header", "image_header", "mesh_header", "alignment_header"};
  for (int i = 0; i < 4; i++) {
    const QWidget* header = button(headers[i]);
    const int top = header->mapTo(tool_.get(), QPoint(0, 0)).y();
    EXPECT_NEAR(bars[static_cast<size_t>(i)], top, 3) << headers[i];
  }
  // The top of a bar, where the gradient is transparent, is close to the plain orange.
  for (int y : bars) {
    const QColor c = image.pixelColor(x, y);
    EXPECT_LE(std::abs(c.red() - 192) + std::abs(c.green() - 92) + c.blue(), 12) << y;
  }
}

TEST_F(GroomToolTest, OneDomainKeepsASingleSet) {
  open(save_project("M", 2));
  EXPECT_FALSE(widget<QWidget>("domain_panel")->isVisible());
  widget<QDoubleSpinBox>("blur_sigma")->setValue(4.5);
  check("apply_to_all_domains")->setChecked(false);
  tool_->store_params();
  EXPECT_EQ(stored("blur_sigma"), "4.500000");
  EXPECT_EQ(stored("blur_sigma", "domain0"), "4.500000");
  EXPECT_EQ(stored("groom_all_domains_the_same"), "false");
}

TEST_F(GroomToolTest, TwoDomainsStoreEachDomainsSet) {
  const std::string path = save_project("IM", 3);
  ASSERT_TRUE(session_->load_project(QString::fromStdString(path)));
  store("", {{"groom_all_domains_the_same", "false"}, {"blur_sigma", "5"}, {"iso_spacing", "1"}});
  store("domain0", {{"groom_all_domains_the_same", "false"}, {"blur_sigma", "3"}, {"iso_spacing", "1"}});
  store("domain1", {{"groom_all_domains_the_same", "false"}, {"blur_sigma", "4"}});
  tool_->set_session(session_);
  tool_->activate();
  auto* sigma = widget<QDoubleSpinBox>("blur_sigma");
  auto* box = combo("domain_box");
  EXPECT_TRUE(widget<QWidget>("domain_panel")->isVisible());
  ASSERT_EQ(box->count(), 2);
  // After a refill the form shows the project-wide set until a domain is chosen.
  EXPECT_EQ(sigma->value(), 5.0);

  box->setCurrentIndex(1);
  EXPECT_EQ(sigma->value(), 4.0);
  box->setCurrentIndex(0);
  EXPECT_EQ(sigma->value(), 3.0);
  sigma->setValue(6.5);
  box->setCurrentIndex(1);
  EXPECT_EQ(stored("blur_sigma", "domain0"), "6.500000");
  EXPECT_EQ(stored("blur_sigma", "domain1"), "4.000000");
  EXPECT_EQ(sigma->value(), 4.0);
  for (const char* domain : {"domain0", "domain1"}) {
    EXPECT_EQ(stored("groom_output_prefix", domain), "mygroom");
    EXPECT_EQ(stored("groom_all_domains_the_same", domain), "false");
    EXPECT_EQ(stored("skip_grooming", domain), "false");
  }

  // One set for all: the shown values go everywhere, and the choice is gone.
  check("apply_to_all_domains")->setChecked(true);
  for (const char* domain : {"domain0", "domain1", ""}) {
    EXPECT_EQ(stored("blur_sigma", domain), "4.000000") << domain;
    EXPECT_EQ(stored("groom_all_domains_the_same", domain), "true") << domain;
  }
  EXPECT_EQ(box->count(), 0);
  EXPECT_FALSE(box->isEnabled());
}

// The user's template names the groomed folder at every store, but a project that names
// a folder outside itself keeps it, as the command line writes there too.
TEST_F(GroomToolTest, AProjectsGroomFolderOutsideItIsKept) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../groomed", "../groomed"}, {"../../shared/groomed", "../../shared/groomed"}, {"elsewhere", "mygroom"}};
  for (const auto& [in_project, stored_after] : cases) {
    SCOPED_TRACE(in_project);
    open(save_project("M", 2));
    store("", {{"groom_output_prefix", in_project}});
    store("domain0", {{"groom_output_prefix", in_project}});
    for (const bool all : {false, true}) {
      check("apply_to_all_domains")->setChecked(all);
      tool_->store_params();
      for (const char* domain : {"", "domain0"}) {
        EXPECT_EQ(stored("groom_output_prefix", domain), stored_after) << all << " " << domain;
      }
    }
  }
}

TEST_F(GroomToolTest, SectionsShownForTheDomainType) {
  struct Case {
    std::string name;
    DomainType type;
    bool convert;
    bool image, mesh;
  };
  const std::vector<Case> cases = {
      {"contour", DomainType::Contour, true, false, false},
      {"image, converted to meshes", DomainType::Image, true, true, true},
      {"image", DomainType::Image, false, true, false},
      {"mesh", DomainType::Mesh, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project()->set_original_domain_types({c.type});
    project()->set_parameters("groom", Parameters());
    store("", {{"convert_to_mesh", c.convert ? "true" : "false"}, {"iso_spacing", "1"}});
    tool_->set_session(session_);
    tool_->activate();
    EXPECT_EQ(widget<QWidget>("image_panel")->isVisible(), c.image);
    EXPECT_EQ(widget<QWidget>("mesh_panel")->isVisible(), c.mesh);
    EXPECT_TRUE(widget<QWidget>("alignment_panel")->isVisible());
  }
}

TEST_F(GroomToolTest, ImageSpacingIsOfferedWhenNoneIsStored) {
  open(save_project("I", 2));
  struct Case {
    std::string name;
    std::string file;
    bool error;
    QString iso, x, z;
  };
  const std::vector<Case> cases = {
      {"first subject's image", "in0_d0.nrrd", false, "0.5", "0.5", "1.2"},
      {"missing file", "gone.nrrd", true, "0", "0", "0"},
      {"no file name", "", false, "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project()->get_subjects()[0]->set_original_filenames({c.file});
    store("", {{"iso_spacing", "0"}, {"spacing", "0 0 0"}});
    test::LogCapture log;
    tool_->load_params();
    EXPECT_EQ(!log.errors().empty(), c.error);
    EXPECT_EQ(edit("spacing_iso")->text(), c.iso);
    EXPECT_EQ(edit("spacing_x")->text(), c.x);
    EXPECT_EQ(edit("spacing_y")->text(), c.x);
    EXPECT_EQ(edit("spacing_z")->text(), c.z);
  }
}

TEST_F(GroomToolTest, ReflectChoicesComeFromTheChosenColumn) {
  const std::string path = save_project("M", 3);
  {
    // A fourth subject without the column.
    Project saved;
    ASSERT_TRUE(saved.load(path));
    auto subjects = saved.get_subjects();
    auto extra = std::make_shared<Subject>(*subjects[0]);
    extra->set_extra_values({});
    extra->set_display_name("s3");
    subjects.push_back(extra);
    saved.set_subjects(subjects);
    Parameters params;
    params.set("reflect_column", "side");
    params.set("reflect_choice", "R");
    saved.set_parameters("groom", params);
    ASSERT_TRUE(saved.save(path));
  }
  // Stored choices are shown on the first load of the project, before the tool is chosen.
  ASSERT_TRUE(session_->load_project(QString::fromStdString(path)));
  tool_->set_session(session_);
  EXPECT_EQ(combo("reflect_column")->currentText(), "side");
  EXPECT_EQ(combo("reflect_choice")->currentText(), "R");
  QStringList choices;
  for (int i = 0; i < combo("reflect_choice")->count(); i++) {
    choices << combo("reflect_choice")->itemText(i);
  }
  EXPECT_EQ(choices, QStringList({"L", "R"}));
}

// Each value was looked up among all the values listed before it: a column naming every
// one of 100,000 subjects took some 25 seconds to list.
TEST_F(GroomToolTest, ReflectChoicesOfManySubjectsAreListedOnceInLinearTime) {
  constexpr int subjects = 100000;
  constexpr int distinct = 80000;
  // As the window opens a project: the panel takes the new session, which is then filled.
  tool_->set_session(session_);
  std::vector<std::shared_ptr<Subject>> list;
  for (int i = 0; i < subjects; i++) {
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("s" + std::to_string(i % distinct));
    list.push_back(subject);
  }
  session_->get_project()->set_subjects(list);
  const auto start = std::chrono::steady_clock::now();
  tool_->load_params();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "listed in " << seconds << " s\n";
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(combo("reflect_column")->currentText(), "name");
  QComboBox* choices = combo("reflect_choice");
  ASSERT_EQ(choices->count(), distinct);
  EXPECT_EQ(choices->itemText(0), "s0");
  EXPECT_EQ(choices->itemText(distinct - 1), "s" + QString::number(distinct - 1));
}

TEST_F(GroomToolTest, LoadingAnotherProjectKeepsItsOwnSettings) {
  // The previous project: two domains, each with its own set, the second one shown.
  open(save_project("MM", 2));
  check("apply_to_all_domains")->setChecked(false);
  combo("domain_box")->setCurrentIndex(1);
  widget<QDoubleSpinBox>("blur_sigma")->setValue(9.0);

  // The next project's stored settings apply to all domains.
  test::TempDir other;
  Project next;
  next.set_domain_names({"domain0", "domain1"});
  Parameters params;
  params.set("blur_sigma", "1.5");
  params.set("groom_all_domains_the_same", "true");
  next.set_parameters("groom", params);
  ASSERT_TRUE(next.save(other.file("next.zvproj")));
  session_ = QSharedPointer<Session>::create(prefs_);
  ASSERT_TRUE(session_->load_project(QString::fromStdString(other.file("next.zvproj"))));
  tool_->set_session(session_);
  tool_->activate();
  EXPECT_EQ(widget<QDoubleSpinBox>("blur_sigma")->value(), 1.5);
  EXPECT_EQ(stored("blur_sigma"), "1.5");
}

TEST_F(GroomToolTest, RestoreDefaultsErasesEveryDomainsSet) {
  open(save_project("IM", 2));
  store("domain0", {{"blur_sigma", "7"}, {"iso_spacing", "1"}});
  store("domain1", {{"blur_sigma", "8"}});
  tool_->load_params();
  QTest::mouseClick(button("restore_defaults"), Qt::LeftButton);
  EXPECT_TRUE(groom_set("domain0").get_map().empty());
  EXPECT_TRUE(groom_set("domain1").get_map().empty());
  EXPECT_EQ(widget<QDoubleSpinBox>("blur_sigma")->value(), 2.0);
}

//! ---- runs ----

class GroomToolRun : public GroomToolTest {
 protected:
  //! Clicks the run button and records the panel's signals.
  void click_run() { QTest::mouseClick(button("run_groom_button"), Qt::LeftButton); }

  //! Waits for every run thread to end and delivers what they sent.
  void finish_runs() {
    ASSERT_TRUE(WorkerThreads::wait_all(120000));
    for (int i = 0; i < 5; i++) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  static std::vector<int> values(const QSignalSpy& spy) {
    std::vector<int> result;
    for (const auto& arguments : spy) {
      result.push_back(arguments.at(0).toInt());
    }
    return result;
  }
};

TEST_F(GroomToolRun, AnUnsavedProjectIsNotGroomed) {
  QSignalSpy started(tool_.get(), &GroomTool::groom_start);
  tool_->set_session(session_);
  test::LogCapture log;
  click_run();
  EXPECT_TRUE(contains(log.errors(), "Project must be saved before running Groom"));
  EXPECT_TRUE(button("run_groom_button")->isEnabled());
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
  EXPECT_EQ(started.count(), 0);
}

TEST_F(GroomToolRun, ImagesWithoutDistanceTransformAskFirst) {
  open(save_project("IM", 2));
  check("fastmarching_checkbox")->setChecked(false);
  QSignalSpy started(tool_.get(), &GroomTool::groom_start);
  click_run();
  ASSERT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0].text, FAST_MARCHING_QUESTION);
  EXPECT_EQ(started.count(), 0);
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
  // The project was saved and stored before the question.
  EXPECT_EQ(stored("fastmarching", "domain0"), "false");
}

TEST_F(GroomToolRun, ARunGroomsAndShowsTheNewMeshes) {
  open(save_project("M", 2));
  // A tile beside the panel.
  QVTKOpenGLNativeWidget tile;
  auto render_window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  tile.setRenderWindow(render_window);
  tile.resize(300, 300);
  tile.move(tool_->geometry().right() + 10, tool_->geometry().top());
  tile.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  render_window->AddRenderer(renderer);
  Visualizer visualizer(prefs_);
  visualizer.set_session(session_);
  Viewer viewer;
  viewer.set_visualizer(&visualizer);
  viewer.set_renderer(renderer);
  viewer.set_session(session_);
  session_->set_display_mode(DisplayMode::Groomed);
  auto shape = session_->get_shapes()[0];
  const std::string old_groomed = shape->get_subject()->get_groomed_filenames()[0];
  ASSERT_TRUE(shape->get_groomed_meshes(true).valid());

  QSignalSpy started(tool_.get(), &GroomTool::groom_start);
  QSignalSpy complete(tool_.get(), &GroomTool::groom_complete);
  QSignalSpy progress(tool_.get(), &GroomTool::progress);
  test::LogCapture log;
  prefs_.set_telemetry_asked(true);
  prefs_.set_telemetry_enabled(true);
  click_run();
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(button("run_groom_button")->text(), "Abort Groom");
  EXPECT_TRUE(contains(log.messages(), "Please wait: running groom step..."));
  finish_runs();
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_EQ(values(progress), std::vector<int>({0, 95, 100}));
  EXPECT_EQ(complete.count(), 1);
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
  std::string done;
  for (const auto& message : log.messages()) {
    if (message.rfind("Groom Complete.  Duration: ", 0) == 0) {
      done = message;
    }
  }
  EXPECT_TRUE(QRegularExpression("^Groom Complete\\.  Duration: \\d+\\.\\d seconds$")
                  .match(QString::fromStdString(done))
                  .hasMatch())
      << done;
  const QString duration = QString::fromStdString(done).section(' ', 4, 4);
  for (int i = 0; i < 100 && prefs_.get_pending_telemetry_events().isEmpty(); i++) {
    QTest::qWait(50);
  }
  const QStringList pending = prefs_.get_pending_telemetry_events();
  ASSERT_EQ(pending.size(), 1);
  const QJsonObject event =
      QJsonDocument::fromJson(pending[0].toUtf8()).object()["events"].toArray()[0].toObject();
  EXPECT_EQ(event["name"].toString(), "groom");
  EXPECT_EQ(event["params"].toObject()["duration_seconds"].toString(), duration);

  // The shapes build their groomed meshes anew, from the new files, which the run's
  // commit wrote into the project file with them.
  const std::string groomed = shape->get_subject()->get_groomed_filenames()[0];
  EXPECT_NE(groomed, old_groomed);
  EXPECT_NE(groomed.find("mygroom"), std::string::npos) << groomed;
  viewer.display_shape(shape);
  auto meshes = shape->get_groomed_meshes(true);
  ASSERT_TRUE(meshes.valid());
  viewer.display_shape(shape);
  renderer->ResetCamera();
  render_window->Render();
  const QImage image = test::save_screenshot(render_window, "groomed_tile");
  const QColor background = image.pixelColor(2, 2);
  int surface = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      surface += image.pixelColor(x, y) != background ? 1 : 0;
    }
  }
  EXPECT_GT(surface, 100);
}

// The session's rule, whoever shows the session: a groom that the panel starts replaces the
// particles, unless fixed subjects exist; announced with the run's start.
TEST_F(GroomToolRun, AGroomReplacesTheParticlesUnlessSubjectsAreFixed) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "a fixed subject" : "no fixed subject");
    session_ = QSharedPointer<Session>::create(prefs_);
    open(save_project("M", 2, true, true));
    ASSERT_TRUE(session_->particles_present());
    project()->get_subjects()[0]->set_fixed(fixed);
    std::vector<SessionChanges> announced;
    QObject::connect(session_.data(), &Session::changed,
                     [&announced](SessionChanges changes) { announced.push_back(changes); });
    click_run();
    ASSERT_EQ(button("run_groom_button")->text(), "Abort Groom");
    EXPECT_EQ(session_->particles_present(), fixed);
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().contains(SessionChange::particles), !fixed);
    EXPECT_TRUE(announced.back().contains(SessionChange::run_state));
    finish_runs();
  }
}

TEST_F(GroomToolRun, AbortStopsTheRunAndWaitsForItsThread) {
  open(save_project("I", 2));
  QSignalSpy complete(tool_.get(), &GroomTool::groom_complete);
  QSignalSpy progress(tool_.get(), &GroomTool::progress);
  test::LogCapture log;
  click_run();
  ASSERT_EQ(button("run_groom_button")->text(), "Abort Groom");
  // The abort button takes clicks only a second after the press that started the run (longer
  // than this groom takes): the abort is the button's slot, as its click calls it then.
  EXPECT_FALSE(button("run_groom_button")->isEnabled());
  testing::internal::CaptureStderr();
  tool_->on_run_groom_button_clicked();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Shut Down Groom Threads\nwaiting for grooming thread...\ndone waiting...\n");
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
  finish_runs();
  // The aborted worker's own report changes nothing.
  EXPECT_EQ(values(progress), std::vector<int>({0, 100}));
  EXPECT_EQ(complete.count(), 0);
  EXPECT_TRUE(contains(log.messages(), "Groom Aborted!"));
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
}

TEST_F(GroomToolRun, ARunThatFailsReturnsToIdle) {
  open(save_project("M", 2));
  ASSERT_TRUE(QFile::remove(QString::fromStdString(dir_.file("in0_d0.vtk"))));
  QSignalSpy complete(tool_.get(), &GroomTool::groom_complete);
  QSignalSpy progress(tool_.get(), &GroomTool::progress);
  prefs_.set_telemetry_asked(true);
  prefs_.set_telemetry_enabled(true);
  test::LogCapture log;
  click_run();
  finish_runs();
  EXPECT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
  EXPECT_EQ(values(progress), std::vector<int>({0, 100}));
  EXPECT_EQ(complete.count(), 0);
  for (const auto& message : log.messages()) {
    EXPECT_EQ(message.find("Groom Complete"), std::string::npos);
  }
  QTest::qWait(200);
  EXPECT_TRUE(prefs_.get_pending_telemetry_events().isEmpty());
  EXPECT_EQ(WorkerThreads::count(), 0);
}

TEST_F(GroomToolRun, SkipGrooming) {
  struct Case {
    std::string name;
    std::string types;  // empty: no subjects
    std::vector<bool> answers;
    bool asked;
    bool skipped;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"mesh project", "M", {}, false, true, ""},
      {"image project, answered No", "I", {false}, true, false, ""},
      {"image project, answered Yes", "I", {true}, true, true, ""},
      {"no subjects", "", {}, false, false, "No subjects to groom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = QSharedPointer<Session>::create(prefs_);
    if (c.types.empty()) {
      tool_->set_session(session_);
    } else {
      open(save_project(c.types, 2));
    }
    check("skip_grooming")->setChecked(false);
    project()->clear_parameters("groom");
    dialogs().reset();
    dialogs().answers = std::deque<bool>(c.answers.begin(), c.answers.end());
    QSignalSpy complete(tool_.get(), &GroomTool::groom_complete);
    test::LogCapture log;
    QTest::mouseClick(check("skip_grooming"), Qt::LeftButton, {}, QPoint(8, check("skip_grooming")->height() / 2));
    EXPECT_EQ(questions().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions()[0].text, SKIP_QUESTION);
    }
    EXPECT_EQ(contains(log.messages(), "Skipped Grooming"), c.skipped);
    EXPECT_EQ(complete.count(), c.skipped ? 1 : 0);
    if (!c.error.empty()) {
      EXPECT_TRUE(contains(log.errors(), c.error));
    }
    const bool declined = c.asked && !c.answers[0];
    EXPECT_EQ(check("skip_grooming")->isChecked(), !declined);
    EXPECT_EQ(stored("skip_grooming"), declined ? "<absent>" : "true");
    for (const char* name : {"image_panel", "mesh_panel", "alignment_panel", "domain_panel", "run_groom_button"}) {
      EXPECT_EQ(widget<QWidget>(name)->isEnabled(), declined) << name;
    }
    EXPECT_TRUE(button("restore_defaults")->isEnabled());
    EXPECT_TRUE(check("skip_grooming")->isEnabled());
  }
}

// The run's groomed files and the project file that names them are put in place as one
// set, under the project's lock, as the command line's groom does: a command-line run of
// the project during that commit is refused with the lock's message, and once it ends
// the project file names the new groomed files, all there.
TEST_F(GroomToolRun, ARunCommitsItsFilesWithTheProjectFileUnderTheProjectsLock) {
  const std::string path = save_project("M", 2);
  open(path);
  const std::string old_groomed = project()->get_subjects()[0]->get_groomed_filenames()[0];
  // The run's commit stops before its commit point until the command-line run is over
  // (the save before the run, the first commit, goes on).
  std::atomic<bool> stopped{false};
  std::atomic<bool> go_on{false};
  std::atomic<int> commits{0};
  StagedFiles::set_stop_hook([&](size_t point) {
    if (point == 0 && ++commits == 2) {
      stopped = true;
      while (!go_on) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  test::LogCapture log;
  click_run();
  for (int i = 0; i < 12000 && !stopped; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  test::RunResult other;
  if (stopped) {
    other = test::runZorvane({"groom", "--name", "groom.zvproj"}, dir_.path());
  }
  go_on = true;
  finish_runs();
  StagedFiles::set_stop_hook(nullptr);
  ASSERT_TRUE(stopped) << "the run made no commit";
  EXPECT_EQ(other.status, 1) << other.out << other.err;
  EXPECT_NE(other.out.find("Another run or save of groom.zvproj is going (ZorvaneStudio groom, process " +
                           std::to_string(::getpid()) + " on " + test::hostName() + "); try again when it ends"),
            std::string::npos)
      << other.out << other.err;
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();

  // The project file names the groomed files the window shows.
  Project saved;
  ASSERT_TRUE(saved.load(path));
  ASSERT_EQ(saved.get_subjects().size(), 2u);
  for (size_t s = 0; s < 2; s++) {
    const std::string groomed = saved.get_subjects()[s]->get_groomed_filenames().at(0);
    EXPECT_EQ(groomed, project()->get_subjects()[s]->get_groomed_filenames().at(0));
    EXPECT_NE(groomed.find("mygroom/"), std::string::npos) << groomed;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir_.file(groomed)))) << groomed;
  }
  EXPECT_NE(saved.get_subjects()[0]->get_groomed_filenames()[0], old_groomed);
  EXPECT_EQ(test::hiddenEntriesBelow(dir_.path()), std::vector<std::string>{});
  // A save now asks nothing: the run's files are the application's own.
  dialogs().reset();
  EXPECT_TRUE(session_->save_project(QString::fromStdString(path)));
  EXPECT_TRUE(test::boxes().empty()) << test::boxes().front().kind;
}

//! While a groom runs, `meanwhile` is called once, on the run's thread, when the groom
//! reports its last step (before its commit).
void at_the_grooms_last_step(std::function<void()> meanwhile) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  Logging::Instance().set_progress_callback([meanwhile, done](double value, const std::string&) {
    if (value >= 100.0 && !done->exchange(true)) {
      meanwhile();
    }
  });
}

// A script saves the project while the groom runs (its optimize group asks for other
// particle counts). The groom's commit would write the project as it was at the run's
// start over it: it is refused, saying so, and the project file stays the script's. The
// groomed files are kept all the same, under numbered names beside the earlier ones
// (never the names a later groom writes), and the panel offers to save the groom as a
// new project. Declined, the window goes on showing its project, which a save then asks
// about before writing it over the script's; accepted, the window shows the groom saved
// under the new name, which names the kept files.
TEST_F(GroomToolRun, ARunKeepsItsGroomedFilesWhenItsProjectWasSavedMeanwhile) {
  const std::string path = save_project("M", 2);
  struct Case {
    std::string name;
    bool save_as;
    std::string particles;
    std::string kept_suffix;
  };
  const std::vector<Case> cases = {{"declined", false, "1024", "_groomed_2.vtk"},
                                   {"saved as a new project", true, "2048", "_groomed_3.vtk"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_ = QSharedPointer<Session>::create(prefs_);
    open(path);
    test::useWindowDialogs(*session_);
    dialogs().reset();
    dialogs().answers = {c.save_as};
    dialogs().save_name = QString::fromStdString(dir_.file("regroomed.zvproj"));
    const std::string old_groomed = project()->get_subjects()[0]->get_groomed_filenames()[0];
    test::LogCapture log;
    at_the_grooms_last_step([&] {
      Project script;
      ASSERT_TRUE(script.load(path));
      Parameters optimize = script.get_parameters("optimize");
      optimize.set("number_of_particles", Variant(c.particles));
      script.set_parameters("optimize", optimize);
      const ProjectLock lock(path, "a script");
      ASSERT_TRUE(save_locked_project(script, path));
    });
    click_run();
    finish_runs();
    Logging::Instance().set_progress_callback({});

    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("The project file has changed on disk since the groom started: " + path + ".", 0), 0u)
        << errors[0];
    EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
    EXPECT_FALSE(tool_->is_running());
    // The script's project, naming the earlier groomed files.
    const std::string by_script = test::readFile(path);
    Project on_disk;
    ASSERT_TRUE(on_disk.load(path));
    EXPECT_EQ(static_cast<std::string>(on_disk.get_parameters("optimize").get("number_of_particles", Variant(""))),
              c.particles);
    EXPECT_EQ(on_disk.get_subjects()[0]->get_groomed_filenames()[0], old_groomed);
    EXPECT_EQ(test::hiddenEntriesBelow(dir_.path()), std::vector<std::string>{});
    // The groomed files, kept; the names the groom writes stay free.
    const auto kept = test::folderEntries(dir_.file("mygroom"));
    for (const std::string stem : {"in0_d0", "in1_d0"}) {
      EXPECT_TRUE(contains(kept, stem + c.kept_suffix)) << stem;
      EXPECT_FALSE(contains(kept, stem + "_groomed.vtk")) << stem;
    }
    const auto offered = std::count_if(dialogs().shown.begin(), dialogs().shown.end(), [](const auto& shown) {
      return shown.kind == "question" && shown.title == "Save the groom as a new project?";
    });
    EXPECT_EQ(offered, 1);

    dialogs().reset();
    if (!c.save_as) {
      EXPECT_EQ(project()->get_subjects()[0]->get_groomed_filenames()[0], old_groomed);
      EXPECT_FALSE(session_->save_project(QString::fromStdString(path)));
      ASSERT_EQ(test::boxes().size(), 1u);
      EXPECT_EQ(test::boxes()[0].kind, "changed file question");
      EXPECT_EQ(test::readFile(path), by_script);
      continue;
    }
    EXPECT_EQ(session_->get_filename(), QString::fromStdString(dir_.file("regroomed.zvproj")));
    Project copy;
    ASSERT_TRUE(copy.load(dir_.file("regroomed.zvproj")));
    for (size_t s = 0; s < 2; s++) {
      const std::string kept = "mygroom/in" + std::to_string(s) + "_d0" + c.kept_suffix;
      EXPECT_EQ(copy.get_subjects()[s]->get_groomed_filenames(), std::vector<std::string>{kept});
      EXPECT_EQ(project()->get_subjects()[s]->get_groomed_filenames(), std::vector<std::string>{kept});
    }
    EXPECT_EQ(test::readFile(path), by_script);
  }
}

// Another program edits a landmark file the project names while the groom runs: the
// groom's commit replaces the project file and the groomed files, none of the files the
// project file names, and goes on. The edit stays, and the window's next save asks
// before writing the landmarks it shows over it.
TEST_F(GroomToolRun, AFileTheProjectNamesEditedMeanwhileLeavesTheCommitAlone) {
  const std::string path = save_project("M", 2);
  {
    Project project;
    ASSERT_TRUE(project.load(path));
    test::writeFile(dir_.file("in0_landmarks.particles"), "1 2 3\n");
    project.get_subjects()[0]->set_landmarks_filenames({"in0_landmarks.particles"});
    ASSERT_TRUE(project.save(path));
  }
  open(path);
  test::useWindowDialogs(*session_);
  test::LogCapture log;
  at_the_grooms_last_step([this] { test::writeFile(dir_.file("in0_landmarks.particles"), "4 5 6\n"); });
  click_run();
  finish_runs();
  Logging::Instance().set_progress_callback({});

  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  Project saved;
  ASSERT_TRUE(saved.load(path));
  EXPECT_EQ(saved.get_subjects()[0]->get_groomed_filenames(), std::vector<std::string>{"mygroom/in0_d0_groomed.vtk"});
  EXPECT_EQ(project()->get_subjects()[0]->get_groomed_filenames(),
            std::vector<std::string>{"mygroom/in0_d0_groomed.vtk"});
  EXPECT_EQ(saved.get_subjects()[0]->get_landmarks_filenames(), std::vector<std::string>{"in0_landmarks.particles"});
  EXPECT_EQ(test::readFile(dir_.file("in0_landmarks.particles")), "4 5 6\n");
  dialogs().reset();
  EXPECT_FALSE(session_->save_project(QString::fromStdString(path)));
  ASSERT_EQ(test::boxes().size(), 1u);
  EXPECT_EQ(test::boxes()[0].kind, "changed file question");
  EXPECT_EQ(test::readFile(dir_.file("in0_landmarks.particles")), "4 5 6\n");
}

// A save lets the event loop run while its files are written: a groom's failure that it
// delivers then, and an error reported to the panel, wait for the save's end, as a
// groom's completion does, and only then return the panel to Idle.
TEST_F(GroomToolRun, AFailureDeliveredWhileTheProjectIsSavedWaitsForTheSave) {
  open(save_project("M", 2));
  ASSERT_TRUE(QFile::remove(QString::fromStdString(dir_.file("in0_d0.vtk"))));
  test::LogCapture log;
  click_run();
  ASSERT_TRUE(tool_->is_running());
  bool running_while_saving = false;
  size_t errors_while_saving = 0;
  EXPECT_TRUE(test::deliverWhileSaving([this] { EXPECT_TRUE(session_->save_project(session_->get_filename())); },
                                       [&] {
                                         tool_->handle_error("A caller's error");
                                         running_while_saving = tool_->is_running();
                                         errors_while_saving = log.errors().size();
                                       },
                                       [] { WorkerThreads::wait_all(60000); }));
  EXPECT_TRUE(running_while_saving);
  // The worker's own error, logged on its thread before its failure was sent.
  EXPECT_EQ(errors_while_saving, 1u);
  finish_runs();
  EXPECT_FALSE(tool_->is_running());
  EXPECT_TRUE(contains(log.errors(), "A caller's error"));
  EXPECT_EQ(button("run_groom_button")->text(), "Run Groom");
}

}  // namespace
}  // namespace zorvane
