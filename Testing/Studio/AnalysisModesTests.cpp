// The analysis panel's modes and controls, its mean shape with the averaged feature map,
// and its choice of the mesh warpers' reference.

#include <gtest/gtest.h>

#include <vtkPolyData.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StudioMesh.h"
#include "Mesh/MeshWarper.h"
#include "Optimize/Constraints/Constraints.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::AnalysisSessionSpec;

class AnalysisModes : public test::AnalysisPanel {
 protected:
  //! Three shapes of two domains; groups A, B, A in the column "group".
  void load_two_domains() {
    AnalysisSessionSpec spec;
    spec.shapes = test::twoDomainSpheres(3, 4, 4);
    spec.domains = 2;
    spec.groups = {"A", "B", "A"};
    load(spec);
  }

  void choose_groups(bool on) {
    auto* box = child<QComboBox>("group_box");
    box->setCurrentIndex(on ? box->findText("group") : 0);
  }

  //! Evaluation jobs that return at once; counts the jobs made.
  void count_evaluations() {
    auto factory = threaded_factory();
    factory.make_shape_evaluation = [this](ShapeEvaluationJob::JobType type, const ParticleShapeStatistics& stats) {
      evaluations_++;
      return QSharedPointer<ShapeEvaluationJob>(
          new test::FakeEvaluationJob(type, stats, {}, Eigen::VectorXd::Ones(2)));
    };
    tool_->set_job_factory(factory);
  }

  int evaluations_ = 0;
};

TEST_F(AnalysisModes, ModeNamesChooseTabAndButtons) {
  load_two_domains();
  auto* tabs = child<QTabWidget>("tabWidget");
  auto* all = child<QRadioButton>("allSamplesRadio");
  auto* single = child<QRadioButton>("singleSamplesRadio");

  tool_->set_analysis_mode("single sample");
  EXPECT_EQ(tabs->currentWidget()->objectName(), "samples_tab");
  EXPECT_TRUE(single->isChecked());
  EXPECT_FALSE(all->isChecked());
  EXPECT_EQ(tool_->get_analysis_mode(), "single sample");
  tool_->set_analysis_mode("all samples");
  EXPECT_TRUE(all->isChecked());
  EXPECT_FALSE(single->isChecked());
  EXPECT_EQ(tool_->get_analysis_mode(), "all samples");

  struct Case {
    std::string mode;
    std::string tab;
  };
  for (const auto& c : {Case{"pca", "pca_tab"}, Case{"mean", "mean_tab"}, Case{"regression", "mean_tab"},
                        Case{"x", "mean_tab"}, Case{"mca", "pca_tab"}}) {
    SCOPED_TRACE(c.mode);
    tool_->set_analysis_mode(c.mode);
    EXPECT_EQ(tabs->currentWidget()->objectName().toStdString(), c.tab);
  }

  // "mca" on the PCA tab (no tab change) picks the plain modes itself.
  child<QRadioButton>("mcaLevelWithinButton")->setChecked(true);
  tool_->set_analysis_mode("mca");
  EXPECT_TRUE(child<QRadioButton>("vanillaPCAButton")->isChecked());
  EXPECT_FALSE(child<QRadioButton>("mcaLevelWithinButton")->isChecked());
  EXPECT_FALSE(child<QRadioButton>("mcaLevelBetweenButton")->isChecked());
}

// The panel's controls show the session's view: each fact has the session as its one source, the
// controls write it through the session and show what it holds, also what another writer set.
TEST_F(AnalysisModes, TheControlsShowTheSessionsViewAndWriteThroughIt) {
  load_two_domains();
  session_->set_analysis_mode(AnalysisTool::MODE_SINGLE_SAMPLE_C);
  session_->set_analysis_sample(2);
  EXPECT_EQ(child<QTabWidget>("tabWidget")->currentWidget()->objectName(), "samples_tab");
  EXPECT_TRUE(child<QRadioButton>("singleSamplesRadio")->isChecked());
  EXPECT_EQ(child<QSpinBox>("sampleSpinBox")->value(), 2);
  EXPECT_TRUE(child<QSpinBox>("sampleSpinBox")->isEnabled());
  EXPECT_EQ(tool_->get_sample_number(), 2);
  child<QSpinBox>("sampleSpinBox")->setValue(1);
  EXPECT_EQ(session_->get_analysis_sample(), 1);

  session_->set_analysis_mode(AnalysisTool::MODE_PCA_C);
  session_->set_pca_view(1, -1.0);
  session_->set_pca_level(PcaLevel::between);
  session_->set_pca_animating(true);
  EXPECT_EQ(child<QTabWidget>("tabWidget")->currentWidget()->objectName(), "pca_tab");
  EXPECT_EQ(child<QSpinBox>("pcaModeSpinBox")->value(), 2);
  EXPECT_EQ(child<QSlider>("pcaSlider")->value(), -10);
  EXPECT_TRUE(child<QRadioButton>("mcaLevelBetweenButton")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("pcaAnimateCheckBox")->isChecked());
  EXPECT_TRUE(tool_->pca_animate());
  child<QCheckBox>("pcaAnimateCheckBox")->setChecked(false);
  EXPECT_FALSE(session_->get_pca_animating());

  session_->set_reconstruction_settings({45.5, 0.5, 7});
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("maxAngle")->value(), 45.5);
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("meshDecimation")->value(), 0.5);
  EXPECT_EQ(child<QSpinBox>("numClusters")->value(), 7);
  child<QSpinBox>("numClusters")->setValue(4);
  EXPECT_EQ(session_->get_reconstruction_settings(), (ReconstructionSettings{45.5, 0.5, 4}));

  // A new session's view is shown as it is, not the one the controls showed.
  load_two_domains();
  EXPECT_EQ(child<QTabWidget>("tabWidget")->currentWidget()->objectName(), "mean_tab");
  EXPECT_EQ(child<QSpinBox>("sampleSpinBox")->value(), 0);
  EXPECT_EQ(child<QSlider>("pcaSlider")->value(), 0);
  EXPECT_TRUE(child<QRadioButton>("vanillaPCAButton")->isChecked());
  EXPECT_EQ(child<QSpinBox>("numClusters")->value(), 3);
  EXPECT_EQ(child<QSlider>("group_slider")->value(), 10);
  EXPECT_EQ(session_->get_analysis_group_ratio(), 0.5);
}

TEST_F(AnalysisModes, AnimationTurnsAtTheEnds) {
  AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(4, 8).shapes;
  load(spec);
  tool_->set_analysis_mode("pca");
  tool_->update_slider();
  auto* slider = child<QSlider>("pcaSlider");
  ASSERT_EQ(slider->singleStep(), 2);
  // Animating while the panel is not shown: no timer, the steps are taken by hand.
  session_->set_pca_animating(true);
  slider->setValue(18);
  QSignalSpy updates(tool_.get(), &AnalysisTool::pca_update);

  std::vector<int> expected = {20};
  for (int value = 18; value >= -20; value -= 2) {
    expected.push_back(value);
  }
  expected.push_back(-18);
  std::vector<int> values;
  for (size_t i = 0; i < expected.size(); i++) {
    tool_->handle_pca_timer();
    values.push_back(slider->value());
  }
  EXPECT_EQ(values, expected);
  EXPECT_EQ(updates.count(), static_cast<int>(expected.size()));

  // Not animating, the timer's steps do nothing.
  session_->set_pca_animating(false);
  tool_->handle_pca_timer();
  EXPECT_EQ(slider->value(), -18);
}

TEST_F(AnalysisModes, TheAnimationTimerStopsWithItsBoxAndThePanel) {
  AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(4, 8).shapes;
  load(spec);
  tool_->set_analysis_mode("pca");
  auto* slider = child<QSlider>("pcaSlider");
  auto* animate = child<QCheckBox>("pcaAnimateCheckBox");
  const auto moves = [&] {
    const int before = slider->value();
    QTest::qWait(80);
    return slider->value() != before;
  };

  // The panel is the current tool (as the window makes it).
  session_->set_tool_state(Session::ANALYSIS_C);
  tool_->set_active(true);
  animate->setChecked(true);
  EXPECT_TRUE(session_->get_pca_animating());
  EXPECT_TRUE(moves());
  animate->setChecked(false);
  EXPECT_FALSE(session_->get_pca_animating());
  EXPECT_FALSE(moves());

  // Another tool stops the animation, and the panel shows it.
  animate->setChecked(true);
  EXPECT_TRUE(moves());
  session_->set_tool_state(Session::DATA_C);
  tool_->set_active(false);
  EXPECT_FALSE(session_->get_pca_animating());
  EXPECT_FALSE(animate->isChecked());
  EXPECT_FALSE(moves());
  EXPECT_FALSE(tool_->get_active());
}

TEST_F(AnalysisModes, SliderStepFromThePreferences) {
  auto* slider = child<QSlider>("pcaSlider");
  struct Case {
    int steps;
    int step;
  };
  // 0 and below cannot divide the range: the default 20 steps do.
  for (const auto& c : {Case{3, 13}, Case{40, 1}, Case{20, 2}, Case{0, 2}, Case{-4, 2}}) {
    SCOPED_TRACE(c.steps);
    prefs_.set_pca_steps(c.steps);
    tool_->update_slider();
    EXPECT_EQ(slider->singleStep(), c.step);
  }
}

TEST_F(AnalysisModes, ResetReturnsToTheMeanWithoutStatistics) {
  REQUIRE_X_SERVER();
  count_evaluations();
  load_two_domains();
  ASSERT_TRUE(show());
  choose_groups(true);
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(1);
  ASSERT_TRUE(child<QWidget>("group_analysis_stacked_widget")->isVisible());
  tool_->set_analysis_mode("single sample");
  tool_->set_analysis_mode("pca");
  child<QRadioButton>("mcaLevelWithinButton")->setChecked(true);
  child<QCheckBox>("pcaAnimateCheckBox")->setChecked(true);
  click("metrics_header");
  ASSERT_EQ(evaluations_, 3);

  tool_->reset_stats();
  EXPECT_EQ(child<QTabWidget>("tabWidget")->currentWidget()->objectName(), "mean_tab");
  EXPECT_TRUE(child<QRadioButton>("allSamplesRadio")->isChecked());
  EXPECT_FALSE(child<QRadioButton>("singleSamplesRadio")->isChecked());
  for (const char* name : {"sampleSpinBox", "medianButton", "pcaSlider", "pcaAnimateCheckBox", "pcaModeSpinBox",
                           "mcaLevelWithinButton", "mcaLevelBetweenButton"}) {
    EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(child<QCheckBox>("pcaAnimateCheckBox")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("vanillaPCAButton")->isChecked());
  EXPECT_EQ(child<QComboBox>("group_analysis_combo")->currentIndex(), 0);
  EXPECT_FALSE(child<QWidget>("group_analysis_stacked_widget")->isVisible());
  EXPECT_FALSE(child<QWidget>("network_progress_widget")->isVisible());

  // The charts are computed again for the new statistics, once.
  click("metrics_header");
  click("metrics_header");
  EXPECT_EQ(evaluations_, 6);
  click("metrics_header");
  click("metrics_header");
  EXPECT_EQ(evaluations_, 6);
}

TEST_F(AnalysisModes, ActivePanelOffersTheProjectsFeatures) {
  load_two_domains();
  auto project = session_->get_project();
  StringMap features;
  features["thickness"] = "thickness.nrrd";
  features["curvature"] = "curvature.nrrd";
  project->get_subjects()[0]->set_feature_filenames(features);
  project->update_subjects();
  auto* box = child<QComboBox>("network_feature");
  box->addItem("stale");

  tool_->set_active(true);
  EXPECT_TRUE(tool_->get_active());
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0), "thickness");
  EXPECT_EQ(box->itemText(1), "curvature");
}

TEST_F(AnalysisModes, GroupMembershipAndAnalysisType) {
  load_two_domains();
  auto* combo = child<QComboBox>("group_analysis_combo");
  combo->setCurrentIndex(2);
  EXPECT_EQ(tool_->get_group_analysis_type(), 0);
  for (int s = 0; s < 3; s++) {
    EXPECT_TRUE(tool_->is_group_active(s));
  }

  choose_groups(true);
  combo->setCurrentIndex(2);
  EXPECT_EQ(tool_->get_group_analysis_type(), 2);
  const auto members = [&] {
    std::vector<bool> result;
    for (int s = 0; s < 3; s++) {
      result.push_back(tool_->is_group_active(s));
    }
    return result;
  };
  // Neither group button: every sample.
  EXPECT_EQ(members(), (std::vector<bool>{true, true, true}));
  tool_->on_group1_button_clicked();
  EXPECT_EQ(members(), (std::vector<bool>{true, false, true}));
  tool_->on_group2_button_clicked();
  EXPECT_EQ(members(), (std::vector<bool>{false, true, false}));
}

// ---- the mean shape ------------------------------------------------------------------

class AnalysisMeanShape : public AnalysisModes {
 protected:
  static constexpr int kParticles = 16;

  //! Groups A, A, B, B; shape s has the feature "thickness" = s + 1 at every particle.
  void load_features() {
    AnalysisSessionSpec spec;
    spec.shapes = test::twoModePopulation(4, kParticles).shapes;
    spec.groups = {"A", "A", "B", "B"};
    load(spec);
    const auto shapes = session_->get_shapes();
    for (size_t s = 0; s < shapes.size(); s++) {
      shapes[s]->set_point_features("thickness", Eigen::VectorXf::Constant(kParticles, static_cast<float>(s + 1)));
    }
  }

  //! The mean shape's averaged thickness (empty when it has none).
  Eigen::VectorXf averaged() { return tool_->get_mean_shape()->get_point_features("thickness"); }
};

TEST_F(AnalysisMeanShape, TheFeatureIsAveragedOverTheShownShapes) {
  load_features();
  tool_->set_feature_map("thickness");
  EXPECT_EQ(tool_->get_display_feature_map(), "thickness");
  // Without groups: all four shapes.
  EXPECT_EQ(averaged(), Eigen::VectorXf::Constant(kParticles, 2.5f));

  choose_groups(true);
  auto* slider = child<QSlider>("group_slider");
  struct Case {
    int position;
    float value;
  };
  // From the left group's mean (1.5) at 0 to the right group's (3.5) at the maximum.
  for (const auto& c : {Case{0, 1.5f}, Case{20, 3.5f}, Case{5, 2.0f}}) {
    SCOPED_TRACE(c.position);
    slider->setValue(c.position);
    const Eigen::VectorXf values = averaged();
    ASSERT_EQ(values.size(), kParticles);
    EXPECT_NEAR(values.minCoeff(), c.value, 1e-6);
    EXPECT_NEAR(values.maxCoeff(), c.value, 1e-6);
  }
  // The averaged feature is offered, not forced on the views.
  EXPECT_EQ(tool_->get_mean_shape()->get_override_feature(), "");
}

TEST_F(AnalysisMeanShape, TheAveragedFeatureFollowsReplacedValues) {
  load_features();
  tool_->set_feature_map("thickness");
  ASSERT_EQ(averaged(), Eigen::VectorXf::Constant(kParticles, 2.5f));
  // Redraws keep their sums between calls: new values of the same length must show.
  const auto shapes = session_->get_shapes();
  shapes[0]->set_point_features("thickness", Eigen::VectorXf::Constant(kParticles, 5.0f));
  EXPECT_EQ(averaged(), Eigen::VectorXf::Constant(kParticles, 3.5f));
  choose_groups(true);
  child<QSlider>("group_slider")->setValue(0);
  EXPECT_EQ(averaged(), Eigen::VectorXf::Constant(kParticles, 3.5f));
  shapes[1]->set_point_features("thickness", Eigen::VectorXf::Constant(kParticles, 1.0f));
  EXPECT_EQ(averaged(), Eigen::VectorXf::Constant(kParticles, 3.0f));
}

TEST_F(AnalysisMeanShape, NoAveragedFeatureWithoutAMeanOfEveryShape) {
  load_features();
  // No feature map: nothing averaged, nothing to colour by.
  EXPECT_EQ(averaged().size(), 0);
  EXPECT_EQ(tool_->get_display_feature_map(), "");

  tool_->set_feature_map("thickness");
  choose_groups(true);
  // The same group on both sides leaves the right one without shapes to average.
  auto* right = child<QComboBox>("group_right");
  right->setCurrentIndex(right->findText("A"));
  EXPECT_EQ(averaged().size(), 0);
  right->setCurrentIndex(right->findText("B"));
  EXPECT_EQ(averaged().size(), kParticles);

  // A sample whose feature does not have one value per particle.
  session_->get_shapes()[3]->set_point_features("thickness", Eigen::VectorXf::Ones(kParticles - 1));
  EXPECT_EQ(averaged().size(), 0);
  choose_groups(false);
  EXPECT_EQ(averaged().size(), 0);
}

TEST_F(AnalysisMeanShape, DifferenceVectorsWinTheDisplayedFeature) {
  load_features();
  tool_->set_feature_map("thickness");
  child<QCheckBox>("show_difference_to_mean")->click();
  EXPECT_EQ(tool_->get_display_feature_map(), "surface_difference");
  child<QCheckBox>("show_difference_to_mean")->click();
  EXPECT_EQ(tool_->get_display_feature_map(), "thickness");
}

// ---- the mesh warpers' reference ---------------------------------------------------------

class AnalysisMeshWarper : public test::AnalysisPanel {
 protected:
  //! Three subjects of `domains` groomed meshes; each domain of each subject cut by
  //! the plane x = cut(d) (keeping x above it).
  void load_study(int domains, bool particles) {
    test::AnalysisStudy study;
    study.subjects = 3;
    study.domains = domains;
    study.particles = 32;
    study.particle_files = particles;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    if (particles) {
      keep_particles_inside(domains);
    }
    for (const auto& subject : project->get_subjects()) {
      std::vector<std::string> names;
      for (int d = 0; d < domains; d++) {
        Constraints constraints;
        PlaneConstraint plane;
        for (const Eigen::Vector3d& p : {Eigen::Vector3d(cut(d), 0, 0), Eigen::Vector3d(cut(d), 1, 0),
                                         Eigen::Vector3d(cut(d), 0, 1)}) {
          plane.points().push_back(p);
        }
        plane.updatePlaneFromPoints();
        constraints.getPlaneConstraints().push_back(plane);
        names.push_back(subject->get_display_name() + "_d" + std::to_string(d) + "_constraints.json");
        constraints.write(dir_.file(names.back()));
      }
      subject->set_constraints_filenames(names);
    }
    ASSERT_TRUE(project->save(dir_.file("study.zvproj")));
    session_ = QSharedPointer<Session>::create(prefs_);
    ASSERT_TRUE(session_->load_project(QString::fromStdString(dir_.file("study.zvproj"))));
    tool_->reset_stats();
    tool_->set_session(session_);
  }

  static double cut(int domain) { return -static_cast<double>(domain); }

  //! Rewrites the particle files with 32 particles on the vertices with x above 1 (of
  //! the unscaled sphere): every particle lies inside every cut, as after an
  //! optimization with these constraints.
  void keep_particles_inside(int domains) {
    const auto sphere = test::makeUVSphere(10.0, 24);
    std::vector<vtkIdType> inside;
    for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
      if (sphere->GetPoint(i)[0] > 1.0) {
        inside.push_back(i);
      }
    }
    ASSERT_GE(inside.size(), 64u);
    for (int s = 0; s < 3; s++) {
      for (int d = 0; d < domains; d++) {
        const auto mesh = test::analysisMesh(s, d, 24);
        const std::string stem = dir_.file("s" + std::to_string(s) + "_d" + std::to_string(d));
        std::ofstream local(stem + "_local.particles");
        std::ofstream world(stem + "_world.particles");
        local.precision(17);
        world.precision(17);
        for (size_t p = 0; p < 32; p++) {
          const double* x = mesh->GetPoint(inside[p * inside.size() / 32]);
          local << x[0] << " " << x[1] << " " << x[2] << "\n";
          world << x[0] + s << " " << x[1] << " " << x[2] << "\n";
        }
      }
    }
  }

  std::shared_ptr<MeshWarper> warper(int domain) { return session_->get_mesh_manager()->get_mesh_warper(domain); }

  test::TempDir dir_;
  // Declared last: the folder is left before it is removed.
  test::CurrentDirGuard back_;
};

TEST_F(AnalysisMeshWarper, EachDomainGetsTheMediansClippedSurface) {
  load_study(3, true);
  test::LogCapture log;
  tool_->initialize_mesh_warper();
  EXPECT_TRUE(log.errors().empty());

  const ShapeModel& model = session_->get_shape_model();
  auto copy = model.get_stats();
  const int median = model.get_shape_indices()[static_cast<size_t>(copy.ComputeMedianShape(-32))];
  const auto shape = session_->get_shapes()[static_cast<size_t>(median)];
  const MeshGroup groomed = shape->get_groomed_meshes(true);
  const Particles particles = shape->get_particles();
  for (int d = 0; d < 3; d++) {
    SCOPED_TRACE(d);
    auto reference = warper(d);
    const Eigen::VectorXd local = particles.get_local_particles(d);
    ASSERT_EQ(reference->get_reference_particles().rows(), local.size() / 3);
    for (Eigen::Index p = 0; p < local.size() / 3; p++) {
      ASSERT_EQ(Eigen::Vector3d(reference->get_reference_particles().row(p)), Eigen::Vector3d(local.segment<3>(3 * p)));
    }
    // The prepared reference: the surface given, with the particles inserted as vertices
    // (and its long edges split, so it may hold more points than the whole surface).
    reference->check_warp_ready();
    vtkPolyData* clipped = reference->get_reference_mesh();
    ASSERT_NE(clipped, nullptr);
    vtkPolyData* surface = groomed.meshes()[static_cast<size_t>(d)]->get_poly_data();
    double bounds[6];
    clipped->GetBounds(bounds);
    // Nothing beyond this domain's plane; the next domain's plane lies further out.
    EXPECT_GE(bounds[0], cut(d) - 1e-6);
    EXPECT_LT(bounds[0], cut(d) + 0.5);
    // The shape's own surface is not clipped.
    surface->GetBounds(bounds);
    EXPECT_LT(bounds[0], cut(2) - 1.0);
  }
}

TEST_F(AnalysisMeshWarper, NothingHappensWithoutParticlesOrGroomedMeshes) {
  {
    load_study(2, false);
    test::LogCapture log;
    tool_->initialize_mesh_warper();
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_FALSE(warper(0)->get_warp_available());
  }
  load_study(2, true);
  for (int s = 0; s < 3; s++) {
    std::filesystem::remove(dir_.file("s" + std::to_string(s) + "_d1_groomed.vtk"));
  }
  test::LogCapture log;
  tool_->initialize_mesh_warper();
  // The mesh manager reports the missing file first.
  ASSERT_FALSE(log.errors().empty());
  EXPECT_EQ(log.errors().back(), "Unable to set reference mesh, groomed mesh is unavailable");
  for (int d = 0; d < 2; d++) {
    EXPECT_FALSE(warper(d)->get_warp_available()) << d;
    EXPECT_EQ(warper(d)->get_reference_particles().size(), 0) << d;
  }
}

}  // namespace
}  // namespace zorvane
