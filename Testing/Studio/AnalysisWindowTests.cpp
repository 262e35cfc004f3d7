// The analysis panel among the application's other parts: its Python jobs on the main
// window's Python worker, the mode shape the main window shows as the mode slider moves,
// and its group difference drawn as arrows by the viewer grid.

#include <gtest/gtest.h>

#include <vtkMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <QVTKOpenGLNativeWidget.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QtTest/QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisJobFactory.h"
#include "Analysis/AnalysisTool.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/AnalysisSessions.h"
#include "Studio/FakeAnalysisJobs.h"
#include "Studio/GridHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

void choose_group_set(AnalysisTool& tool, const QString& text) {
  auto* box = tool.findChild<QComboBox*>("group_box");
  box->setCurrentIndex(box->findText(text));
}

TEST(AnalysisInTheWindow, PythonJobsGoToTheWindowsPythonWorker) {
  // A home without the interpreter's set-up files: the window's worker cannot start
  // Python and answers the job with its end at once, from the worker's own thread.
  test::TempDir home;
  test::ScopedEnv env("HOME", home.path().c_str());
  ZorvaneStudioApp window;
  auto* tool = window.findChild<AnalysisTool*>();
  ASSERT_NE(tool, nullptr);
  test::LogCapture log;

  // The application's factory has no Python runner of its own.
  auto factory = AnalysisJobFactory::standard();
  ASSERT_FALSE(factory.run_python);
  test::JobGate gate;
  test::FakeLdaJob* lda = nullptr;
  factory.make_group_lda = [&]() {
    lda = new test::FakeLdaJob(&gate);
    return QSharedPointer<StatsGroupLDAJob>(lda);
  };
  tool->set_job_factory(factory);

  test::AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(6, 8).shapes;
  spec.groups = {"A", "A", "A", "B", "B", "B"};
  tool->reset_stats();
  tool->set_session(test::makeAnalysisSession(window.prefs(), spec));
  tool->enable_actions(true);
  choose_group_set(*tool, "group");
  tool->findChild<QComboBox*>("group_analysis_combo")->setCurrentIndex(3);

  ASSERT_NE(lda, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lda->plotted.empty(); }, 10000));
  EXPECT_NE(lda->thread(), QThread::currentThread());
  EXPECT_EQ(lda->plotted, std::vector<QString>{"A|B"});
  EXPECT_FALSE(tool->findChild<QWidget*>("lda_graph")->isHidden());
  EXPECT_NE(std::find(log.errors().begin(), log.errors().end(),
                      "Unable to initialize Python.  Could not find python_home file. Please run install_zorvane.sh, "
                      "then restart ZorvaneStudio"),
            log.errors().end());
}

//! The window with a two-mode population of six shapes in its session, and the analysis
//! panel's mode slider.
class ModeSliderInTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    shown_ = std::make_unique<test::ShownWindow>();
    test::AnalysisSessionSpec spec;
    spec.shapes = test::twoModePopulation(6, 32).shapes;
    test::fillAnalysisSession(*window().session(), spec);
    slider_ = tool().findChild<QSlider*>("pcaSlider");
    ASSERT_NE(slider_, nullptr);
  }

  ZorvaneStudioApp& window() { return **shown_; }
  AnalysisTool& tool() { return DisplayTestAccess::analysis_tool(window()); }
  Lightbox& lightbox() { return DisplayTestAccess::lightbox(window()); }
  //! The particles of the shape along the panel's mode at the slider's value.
  Eigen::VectorXd mode_shape_points() {
    return window()
        .session()
        ->get_shape_model()
        .get_shape_points(tool().get_pca_mode(), tool().get_pca_value())
        .get_combined_global_particles();
  }

  std::unique_ptr<test::ShownWindow> shown_;
  QSlider* slider_ = nullptr;
};

TEST_F(ModeSliderInTheWindow, ShowsTheModeShapeOnlyInPcaModeOfTheActivePanel) {
  ZorvaneStudioApp& window = this->window();
  AnalysisTool& tool = this->tool();
  Lightbox& lightbox = this->lightbox();
  QSlider* slider = slider_;

  const auto shown_shapes = [&] { return lightbox.get_shapes(); };
  const auto particles_of = [](const std::shared_ptr<Shape>& shape) {
    return shape->get_particles().get_combined_global_particles();
  };
  // Moves the slider as a person would and tells whether the window showed a new shape.
  const auto slide_to = [&](int value) {
    const auto before = shown_shapes();
    slider->setValue(value);
    return shown_shapes() != before;
  };

  window.on_action_analysis_mode_triggered();
  ASSERT_TRUE(tool.get_active());
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  ASSERT_EQ(shown_shapes().size(), 1u);
  const Eigen::VectorXd mean = particles_of(shown_shapes()[0]);

  // Active and in "pca": the window shows the shape along the mode at the slider's value.
  ASSERT_TRUE(slide_to(10));
  ASSERT_EQ(shown_shapes().size(), 1u);
  const Eigen::VectorXd along_mode = particles_of(shown_shapes()[0]);
  const Eigen::VectorXd expected = mode_shape_points();
  ASSERT_EQ(along_mode.size(), expected.size());
  EXPECT_TRUE(along_mode.isApprox(expected, 1e-9));
  EXPECT_GT((along_mode - mean).norm(), 1.0);

  // Active in another mode: the mean stays as it is.
  tool.set_analysis_mode(AnalysisTool::MODE_MEAN_C);
  EXPECT_FALSE(slide_to(-10));

  // In "pca" while another tool is the window's current one: the data view stays.
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  window.on_action_import_mode_triggered();
  ASSERT_FALSE(tool.get_active());
  ASSERT_EQ(tool.get_analysis_mode(), AnalysisTool::MODE_PCA_C);
  EXPECT_FALSE(slide_to(4));

  // Back in the analysis panel the slider is followed again.
  window.on_action_analysis_mode_triggered();
  EXPECT_TRUE(slide_to(-6));
  EXPECT_TRUE(particles_of(shown_shapes()[0]).isApprox(mode_shape_points(), 1e-9));
}

TEST_F(ModeSliderInTheWindow, AStepIsSurfacedWhileTheSliderHandlesThePendingEvents) {
  ZorvaneStudioApp& window = this->window();
  AnalysisTool& tool = this->tool();
  Lightbox& lightbox = this->lightbox();
  QSlider* slider = slider_;
  window.session()->set_display_mode(DisplayMode::Reconstructed);
  window.on_action_analysis_mode_triggered();
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  ASSERT_FALSE(lightbox.get_viewers().empty());
  auto viewer = lightbox.get_viewers()[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->is_mesh_ready(); }, 20000));

  int surfaces = 0;
  QObject::connect(window.session()->get_mesh_manager().get(), &MeshManager::new_mesh, &window,
                   [&] { surfaces++; });
  // An event pending when the slider moves (the previous step's drawing, in a drag): the
  // slider handles it before the window asks for the new shape, and by then the new
  // shape's surface is already being built.
  bool surfaced_meanwhile = false;
  QMetaObject::invokeMethod(
      &window, [&] { surfaced_meanwhile = QTest::qWaitFor([&] { return surfaces > 0; }, 10000); },
      Qt::QueuedConnection);
  const auto before = lightbox.get_shapes();
  slider->setValue(8);
  EXPECT_TRUE(surfaced_meanwhile);
  ASSERT_NE(lightbox.get_shapes(), before);
  // The step shows complete at once, with the surface of the shape at the slider's value.
  EXPECT_TRUE(viewer->is_mesh_ready());
  const auto shape = lightbox.get_shapes()[0];
  EXPECT_TRUE(shape->get_particles().get_combined_global_particles().isApprox(mode_shape_points(), 1e-9));
  const MeshGroup surface = shape->get_reconstructed_meshes(false);
  ASSERT_TRUE(surface.valid());
  EXPECT_EQ(viewer->get_surface_actors()[0]->GetMapper()->GetInput(), surface.meshes()[0]->get_poly_data().Get());
  // The step's picture is the one the shape shows when drawn directly.
  QTest::qWait(50);
  vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  const QImage stepped = test::save_screenshot(render_window, "slider_step");
  DisplayTestAccess::visualizer(window).display_shape(shape);
  EXPECT_EQ(test::save_screenshot(render_window, "slider_direct"), stepped);
}

TEST(ModeReadoutInTheWindow, IdenticalShapesShowNoModeButSayTheyDoNotVary) {
  if (!test::xServerReachable()) {
    GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
  }
  test::ShownWindow shown;
  ZorvaneStudioApp& window = *shown;
  AnalysisTool& tool = DisplayTestAccess::analysis_tool(window);
  // Three copies of one shape: centring them leaves only rounding noise.
  const Eigen::VectorXd shape = test::twoModePopulation(3, 32).shapes[0];
  test::AnalysisSessionSpec spec;
  spec.shapes = {shape, shape, shape};
  test::fillAnalysisSession(*window.session(), spec);
  ShapeModel& model = window.session()->get_shape_model();
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  const std::vector<double> eigenvalues = model.get_stats().Eigenvalues();
  ASSERT_EQ(eigenvalues.size(), 3u);
  ASSERT_GT(eigenvalues[2], 0.0) << "the test needs shapes whose centring rounds";
  ASSERT_LT(eigenvalues[2], 1e-20);

  window.on_action_analysis_mode_triggered();
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  tool.findChild<QSlider*>("pcaSlider")->setValue(10);

  // No mode with a share of the variance; the eigenvalue is no variance either.
  EXPECT_EQ(tool.findChild<QLabel*>("explained_variance")->text(), "");
  EXPECT_EQ(tool.findChild<QLabel*>("cumulative_explained_variance")->text(), "");
  EXPECT_EQ(tool.findChild<QLabel*>("pcaEigenValueLabel")->text(), "0");
  EXPECT_EQ(tool.findChild<QLabel*>("pcaLambdaLabel")->text(), "0");
  auto* message = tool.findChild<QLabel*>("pca_no_variation_label");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), "The shapes do not vary: the total variance of the model is zero");
  // The shape shown along the mode is the mean.
  const auto shown_shapes = DisplayTestAccess::lightbox(window).get_shapes();
  ASSERT_EQ(shown_shapes.size(), 1u);
  EXPECT_EQ(shown_shapes[0]->get_particles().get_combined_global_particles(), model.get_stats().Mean());

  // Shapes that vary show their modes, and the message goes.
  test::fillAnalysisSession(*window.session(), {test::twoModePopulation(3, 32).shapes});
  tool.reset_stats();
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  tool.findChild<QSlider*>("pcaSlider")->setValue(8);
  EXPECT_EQ(tool.findChild<QLabel*>("cumulative_explained_variance")->text().right(1), "%");
  EXPECT_FALSE(message->isVisible());
}

// A project of one shape: the PCA tab showed an empty (black) view with empty read-outs and said
// nothing. It shows the shape (the model's mean) and says that a model needs two or more shapes.
TEST(ModeReadoutInTheWindow, AOneShapeProjectShowsItsShapeAndSaysAModelNeedsTwo) {
  if (!test::xServerReachable()) {
    GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
  }
  test::ShownWindow shown;
  ZorvaneStudioApp& window = *shown;
  AnalysisTool& tool = DisplayTestAccess::analysis_tool(window);
  test::AnalysisSessionSpec spec;
  spec.shapes = {test::twoModePopulation(3, 32).shapes[0]};
  test::fillAnalysisSession(*window.session(), spec);
  window.on_action_analysis_mode_triggered();
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  tool.findChild<QSlider*>("pcaSlider")->setValue(10);

  auto* message = tool.findChild<QLabel*>("pca_no_variation_label");
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->isVisible());
  EXPECT_TRUE(message->text().startsWith("A model needs two or more shapes")) << message->text().toStdString();
  EXPECT_EQ(tool.findChild<QLabel*>("pcaEigenValueLabel")->text(), "0");
  EXPECT_EQ(tool.findChild<QLabel*>("pcaLambdaLabel")->text(), "0");
  EXPECT_EQ(tool.findChild<QLabel*>("explained_variance")->text(), "");
  const auto shown_shapes = DisplayTestAccess::lightbox(window).get_shapes();
  ASSERT_EQ(shown_shapes.size(), 1u);
  EXPECT_EQ(shown_shapes[0]->get_particles().get_combined_global_particles(),
            window.session()->get_shape_model().get_stats().Mean());
  EXPECT_GT(shown_shapes[0]->get_particles().get_combined_global_particles().size(), 0);
}

//! Groups of spheres in the viewer grid: A of radius 10, B of radius 12, with particles
//! at the poles and 16 around the equator (z = 0), so the group difference is 2 along
//! the radius at every particle and, seen along z, the equator's particles lie on the
//! projected circle and the poles' at its centre.
class AnalysisDifferenceArrows : public test::GridTest {
 protected:
  void SetUp() override {
    test::GridTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    std::vector<test::GridShapeSpec> specs(6);
    for (size_t s = 0; s < 6; s++) {
      specs[s].radius = s < 3 ? 10.0 : 12.0;
      for (int k = 0; k < 16; k++) {
        const double angle = M_PI * k / 8.0;
        specs[s].particles.push_back({specs[s].radius * std::cos(angle), specs[s].radius * std::sin(angle), 0.0});
      }
      specs[s].particles.push_back({0.0, 0.0, specs[s].radius});
      specs[s].particles.push_back({0.0, 0.0, -specs[s].radius});
    }
    const auto shapes = add_shapes(specs);
    auto project = session_->get_project();
    for (size_t s = 0; s < shapes.size(); s++) {
      auto subject = shapes[s]->get_subject();
      subject->set_group_values({{"group", s < 3 ? "A" : "B"}});
      // Particle files make the project's particles present; they are not read.
      subject->set_world_particle_filenames({"p" + std::to_string(s) + "_world.particles"});
      subject->set_local_particle_filenames({"p" + std::to_string(s) + "_local.particles"});
    }
    project->update_subjects();
  }

  //! Non-background pixels off the projected circle of radius 10 (the equator's
  //! particles): more than 3 % of its radius inside or outside it, within 30 % (the
  //! poles, the colour bar and the orientation marker stay out).
  int pixels_off_the_circle(const QImage& image, vtkRenderer* renderer) {
    const auto centre = test::world_to_display(renderer, {0, 0, 0});
    const auto edge = test::world_to_display(renderer, {10, 0, 0});
    const double radius = std::hypot(edge[0] - centre[0], edge[1] - centre[1]);
    const QPoint origin = test::display_to_widget(widget_.get(), centre[0], centre[1]);
    // Nothing is drawn left of the circle, beside the centre.
    const QColor background = image.pixelColor(std::max(0, origin.x() - static_cast<int>(1.5 * radius)), origin.y());
    int count = 0;
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        const double r = std::hypot(x - origin.x(), y - origin.y());
        if (std::abs(r - radius) < 0.03 * radius || std::abs(r - radius) > 0.3 * radius) {
          continue;
        }
        const QColor c = image.pixelColor(x, y);
        const int difference = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                               std::abs(c.blue() - background.blue());
        count += difference > 60 ? 1 : 0;
      }
    }
    return count;
  }
};

TEST_F(AnalysisDifferenceArrows, TheDifferenceButtonDrawsArrowsToTheOtherGroup) {
  AnalysisTool tool(prefs_);
  tool.reset_stats();
  tool.set_session(session_);
  tool.enable_actions(true);
  choose_group_set(tool, "group");
  // As the main window shows the analysis panel's shapes.
  session_->set_tool_state(Session::ANALYSIS_C);
  session_->set_display_mode(DisplayMode::Reconstructed);
  tool.initialize_mesh_warper();
  prefs_.set_glyph_auto_size(false);
  prefs_.set_glyph_size(0.3f);
  // Arrows as long as the difference, not scaled by the glyph size.
  prefs_.set_glyph_scale_arrows(false);

  lightbox_->set_tile_layout(1, 1);
  const auto show_mean = [&](const QString& name) {
    auto mean = tool.get_mean_shape();
    EXPECT_TRUE(mean->get_reconstructed_meshes(true).valid());
    visualizer_->set_show_surface(true);
    visualizer_->display_shape(mean);
    visualizer_->reset_camera();
    window_->Render();
    test::save_screenshot(window_, name);
    // The glyphs alone, none hidden by the surface.
    visualizer_->set_show_surface(false);
    visualizer_->display_shape(mean);
    visualizer_->reset_camera();
    window_->Render();
    return test::save_screenshot(window_, name + "_glyphs");
  };

  tool.findChild<QPushButton*>("difference_button")->click();
  ASSERT_TRUE(session_->get_show_difference_vectors());
  const QImage arrows = show_mean("difference_arrows");
  auto viewer = lightbox_->get_viewers()[0];
  EXPECT_TRUE(viewer->get_arrows_visible());
  // Arrows 2 long along the radius at every particle.
  EXPECT_GT(pixels_off_the_circle(arrows, viewer->get_renderer()), 1000);

  // The same mean (the left group's) without the difference.
  tool.findChild<QPushButton*>("group1_button")->click();
  ASSERT_FALSE(session_->get_show_difference_vectors());
  const QImage plain = show_mean("mean_without_arrows");
  EXPECT_FALSE(viewer->get_arrows_visible());
  EXPECT_LT(pixels_off_the_circle(plain, viewer->get_renderer()), 10);
}

}  // namespace
}  // namespace zorvane
