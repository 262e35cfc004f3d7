// The colour range of a feature map in the real window: the colour bar's labels, the
// surfaces and the particles of every tile follow the values of the feature shown, in
// each view, whatever was shown before.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QtTest>
#include <Eigen/Core>
#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "Analysis/AnalysisTool.h"
#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/Session.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/QuillnetProjects.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

//! The labels the colour bar draws: its number of labels spread evenly over its table's
//! range, each printed with its label format (as the bar lays out its ticks).
QStringList barLabels(vtkScalarBarActor* bar) {
  QStringList labels;
  const double* range = bar->GetLookupTable()->GetRange();
  const int count = bar->GetNumberOfLabels();
  for (int i = 0; i < count; i++) {
    const double value = count > 1 ? range[0] + (range[1] - range[0]) * i / (count - 1) : range[0];
    char text[64];
    std::snprintf(text, sizeof(text), bar->GetLabelFormat(), value);
    labels << QString(text).trimmed();
  }
  return labels;
}

QStringList labelsOf(double low, double high, const char* format, int count) {
  auto bar = vtkSmartPointer<vtkScalarBarActor>::New();
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetTableRange(low, high);
  bar->SetLookupTable(table);
  bar->SetLabelFormat(format);
  bar->SetNumberOfLabels(count);
  return barLabels(bar);
}

bool inRenderer(vtkRenderer* renderer, vtkProp* prop) { return renderer->GetViewProps()->IsItemPresent(prop) != 0; }

//! The lowest and highest value of a point array over every domain surface the tile draws.
std::pair<double, double> surfaceRange(Viewer& viewer, const std::string& name) {
  double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
  const MeshGroup meshes = viewer.get_meshes();
  for (const auto& mesh : meshes.meshes()) {
    vtkDataArray* array = mesh->get_poly_data()->GetPointData()->GetArray(name.c_str());
    if (!array) {
      continue;
    }
    double range[2];
    array->GetRange(range, 0);
    low = std::min(low, range[0]);
    high = std::max(high, range[1]);
  }
  return {low, high};
}

//! The same widened by the tile shape's own per-particle values of the feature.
std::pair<double, double> valuesRange(Viewer& viewer, const std::string& name) {
  auto [low, high] = surfaceRange(viewer, name);
  const Eigen::VectorXf values = viewer.get_shape()->get_point_features(name);
  if (values.size() > 0) {
    low = std::min(low, static_cast<double>(values.minCoeff()));
    high = std::max(high, static_cast<double>(values.maxCoeff()));
  }
  return {low, high};
}

//! What a tile shows of a feature: the bar's labels, whether the surfaces map the named
//! array through the bar's table, whether the particles are mapped through the same table and
//! whether every particle's value lies in the bar's range.
struct TileColours {
  QStringList bar;
  bool bar_shown = false;
  bool surface_coloured = false;
  bool particles_feature_coloured = false;
  bool particles_in_range = false;
};

TileColours coloursOf(Viewer& viewer, const std::string& name) {
  TileColours colours;
  vtkScalarBarActor* bar = viewer.get_scalar_bar();
  colours.bar = barLabels(bar);
  colours.bar_shown = inRenderer(viewer.get_renderer(), bar);
  const double* range = bar->GetLookupTable()->GetRange();
  colours.surface_coloured = true;
  const MeshGroup meshes = viewer.get_meshes();
  for (const auto& mesh : meshes.meshes()) {
    vtkPolyData* poly = mesh->get_poly_data();
    vtkDataArray* scalars = poly->GetPointData()->GetScalars();
    colours.surface_coloured = colours.surface_coloured && scalars && scalars->GetName() && name == scalars->GetName();
  }
  auto* glyphs = vtkActor::SafeDownCast(viewer.get_particle_props().at(0));
  colours.particles_feature_coloured =
      glyphs && glyphs->GetMapper() && glyphs->GetMapper()->GetLookupTable() == bar->GetLookupTable();
  vtkDataArray* particles = viewer.get_particle_scalars();
  colours.particles_in_range = particles && particles->GetNumberOfTuples() > 0;
  for (vtkIdType i = 0; particles && i < particles->GetNumberOfTuples(); i++) {
    const double value = particles->GetTuple1(i);
    colours.particles_in_range = colours.particles_in_range && value >= range[0] - 1e-4 && value <= range[1] + 1e-4;
  }
  return colours;
}

class FeatureRangeWindow : public test::ShownProjectWindowTest {
 protected:
  Lightbox& lightbox() { return DisplayTestAccess::lightbox(window()); }
  vtkRenderWindow* render_window() { return lightbox().get_render_window(); }

  //! Checks that the first tile shows `name` with the range of its own values: the bar
  //! reads that range, the surfaces are coloured within it, and so are the particles when the
  //! shape has values of the feature for them; particles without keep their own colours.
  void expect_own_range(const std::string& name, const QString& screenshot) {
    ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(lightbox()); }, 30000));
    QTest::qWait(100);
    render_window()->Render();
    test::save_screenshot(render_window(), screenshot);
    ASSERT_FALSE(lightbox().get_viewers().empty());
    Viewer& viewer = *lightbox().get_viewers()[0];
    ASSERT_TRUE(viewer.get_shape());
    ASSERT_LT(surfaceRange(viewer, name).first, surfaceRange(viewer, name).second)
        << "the surface carries no values of " << name;
    const auto [low, high] = valuesRange(viewer, name);
    const TileColours colours = coloursOf(viewer, name);
    vtkScalarBarActor* bar = viewer.get_scalar_bar();
    EXPECT_TRUE(colours.bar_shown);
    EXPECT_EQ(colours.bar, labelsOf(low, high, bar->GetLabelFormat(), bar->GetNumberOfLabels()))
        << colours.bar.join(" ").toStdString();
    EXPECT_TRUE(colours.surface_coloured);
    const vtkIdType particles = viewer.get_particle_scalars() ? viewer.get_particle_scalars()->GetNumberOfTuples() : 0;
    ASSERT_GT(particles, 0);
    if (viewer.get_shape()->get_point_features(name).size() >= particles) {
      EXPECT_TRUE(colours.particles_feature_coloured);
      EXPECT_TRUE(colours.particles_in_range);
    } else {
      EXPECT_FALSE(colours.particles_feature_coloured);
    }
  }
};

// The network tool's Testing view colours each prediction's surface by its distance to the
// subject's groomed surface; its particles have no such values and keep their own colours. The
// bar read 0.00 at every tick while the particles were drawn red (their indices through the
// feature's table).
TEST_F(FeatureRangeWindow, TheNetworksTestingViewShowsTheRangeOfItsErrors) {
  const std::string project = test::makeQuillnetProject(dir_.path());
  const std::string folder = dir_.file("quillnet/model/test_predictions/FT_Predictions");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(dir_.file("s7_d0_local.particles"), folder + "/predicted_ft_7.particles");
  open_by_menu(QString::fromStdString(project));
  ASSERT_EQ(window().session()->get_num_shapes(), 10);

  action("action_quillnet_mode")->trigger();
  auto* tool = window().findChild<QuillnetTool*>();
  tool->findChild<QTabWidget*>("tab_widget")->setCurrentIndex(3);
  auto* table = tool->findChild<QTableWidget*>("testing_table");
  ASSERT_TRUE(test::waitFor(
      [&] { return table->rowCount() == 1 && table->item(0, 1) && table->item(0, 1)->text() != "computing..."; },
      30000));
  ASSERT_EQ(lightbox().get_shapes().size(), 1u);
  expect_own_range("quillnet_error", "network_testing");
}

// The particle areas in the principal-mode view, then the mean, the samples and the
// principal modes again. The bar read 0.00 at every tick over red particles at first and
// kept the samples' range at the end, over an uncoloured surface.
TEST_F(FeatureRangeWindow, TheParticleAreasShowTheirRangeInEveryViewWhateverCameBefore) {
  test::AnalysisStudy study;
  study.subjects = 3;
  study.particles = 32;
  study.resolution = 12;
  open_by_menu(save_study(study, "areas.zvproj"));
  ASSERT_EQ(window().session()->get_num_shapes(), 3);
  action("action_analysis_mode")->trigger();
  AnalysisTool& analysis = DisplayTestAccess::analysis_tool(window());
  auto* tabs = analysis.findChild<QTabWidget*>("tabWidget");
  tabs->setCurrentWidget(analysis.findChild<QWidget*>("pca_tab"));
  ASSERT_EQ(analysis.get_analysis_mode(), AnalysisTool::MODE_PCA_C);
  // Off the mean: the mode shape's surface is its own, not the mean's.
  analysis.findChild<QSlider*>("pcaSlider")->setValue(10);
  ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(lightbox()); }, 30000));

  auto* section = analysis.findChild<ParticleAreaPanel*>();
  ASSERT_NE(section, nullptr);
  section->findChild<QPushButton*>("run_button")->click();
  ASSERT_TRUE(test::waitFor([&] { return section->get_display_particle_area(); }, 120000));
  ASSERT_EQ(analysis.get_display_feature_map(), "Mean area");
  expect_own_range("Mean area", "areas_pca");

  tabs->setCurrentWidget(analysis.findChild<QWidget*>("mean_tab"));
  ASSERT_EQ(analysis.get_analysis_mode(), AnalysisTool::MODE_MEAN_C);
  expect_own_range("Mean area", "areas_mean");

  tabs->setCurrentWidget(analysis.findChild<QWidget*>("samples_tab"));
  analysis.findChild<QRadioButton*>("allSamplesRadio")->click();
  ASSERT_EQ(analysis.get_analysis_mode(), AnalysisTool::MODE_ALL_SAMPLES_C);
  ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(lightbox()); }, 30000));

  tabs->setCurrentWidget(analysis.findChild<QWidget*>("pca_tab"));
  ASSERT_EQ(analysis.get_analysis_mode(), AnalysisTool::MODE_PCA_C);
  expect_own_range("Mean area", "areas_pca_again");
}

}  // namespace
}  // namespace zorvane
