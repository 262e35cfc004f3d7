/*
 * Checks the Studio helpers for images, meshes, borders, colour tables and dialogs, along with
 * particle matrices and two widgets, against inputs small enough to work out by hand. Inputs are
 * built in memory by byteImage and localParticles. Widgets are never shown: paint renders them
 * into a QImage, and tickColumns reads the slider's ticks back from its pixels. The domain
 * question goes to the shared dialog double, so its answers have to be set before the helper is
 * called, and what was asked is read from the double afterwards.
 */
#include <gtest/gtest.h>

#include <vtkActor2D.h>
#include <vtkActor2DCollection.h>
#include <vtkCellArray.h>
#include <vtkCoordinate.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty2D.h>
#include <vtkRenderer.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <set>
#include <stdexcept>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/CustomSlider.h"
#include "Model/AnalysisUtils.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/Project.h"
#include "Studio/StudioHarness.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"
#include "Utils/ImageLabel.h"
#include "Utils/StudioUtils.h"

namespace zorvane {
namespace {

// Gives an all-zero image with interleaved components, one byte each, so a test sets only the
// bytes it cares about.
vtkSmartPointer<vtkImageData> byteImage(int width, int height, int components) {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(width, height, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, components);
  auto* bytes = static_cast<unsigned char*>(image->GetScalarPointer());
  // AllocateScalars leaves the memory uninitialised. The fill covers width * height * components
  // bytes, for example 2 * 2 * 4 = 16.
  std::fill(bytes, bytes + width * height * components, 0);
  return image;
}

TEST(StudioUtils, ImagesStandUprightWithTheirAlpha) {
  // VTK's first row is the bottom row: its first pixel is the bottom-left one.
  auto rgba = byteImage(2, 2, 4);
  auto* bytes = static_cast<unsigned char*>(rgba->GetScalarPointer());
  bytes[0] = 255;
  bytes[3] = 255;
  // Pixel 3 is x 1, y 1 counted from the bottom, so its blue byte is 4 * 3 + 2 = 14. Qt counts
  // rows from the top, hence pixel(1, 0) below.
  bytes[4 * 3 + 2] = 200;  // top right: blue, transparent
  const QImage image = StudioUtils::vtk_image_to_qimage(rgba);
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32);
  EXPECT_EQ(image.pixel(0, 1), qRgba(255, 0, 0, 255));
  // The blue of 200 has to survive an alpha of 0. A premultiplied format would lose it, which is
  // why the format is checked too.
  EXPECT_EQ(image.pixel(1, 0), qRgba(0, 0, 200, 0));

  auto rgb = byteImage(3, 1, 3);
  // Byte 4 is 3 * 1 + 1, the green of the second pixel. Without an alpha component the result has
  // to be opaque.
  static_cast<unsigned char*>(rgb->GetScalarPointer())[4] = 9;
  EXPECT_EQ(StudioUtils::vtk_image_to_qimage(rgb).pixel(1, 0), qRgba(0, 9, 0, 255));
}

// A null pointer and images of one or two components all end in a null QImage, so callers can test
// isNull().
TEST(StudioUtils, ImagesWithFewerThanThreeComponentsGiveNoImage) {
  EXPECT_TRUE(StudioUtils::vtk_image_to_qimage(nullptr).isNull());
  EXPECT_TRUE(StudioUtils::vtk_image_to_qimage(byteImage(4, 4, 1)).isNull());
  EXPECT_TRUE(StudioUtils::vtk_image_to_qimage(byteImage(4, 4, 2)).isNull());
}

// Compares with the output of the normals filter, not with the sphere, because that filter may
// split points and so change their numbering.
TEST(StudioUtils, ReversingPolyDataKeepsNormals) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(test::makeIcosphere(1.0, 1));
  normals->ComputePointNormalsOn();
  normals->Update();
  vtkPolyData* input = normals->GetOutput();
  auto reversed = StudioUtils::reverse_poly_data(input);
  ASSERT_EQ(reversed->GetNumberOfCells(), input->GetNumberOfCells());
  auto before = vtkSmartPointer<vtkIdList>::New();
  auto after = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType cell = 0; cell < input->GetNumberOfCells(); cell++) {
    input->GetCellPoints(cell, before);
    reversed->GetCellPoints(cell, after);
    ASSERT_EQ(after->GetNumberOfIds(), before->GetNumberOfIds());
    for (vtkIdType i = 0; i < before->GetNumberOfIds(); i++) {
      // A triangle (a, b, c) has to come back as (c, b, a): id 0 is compared with id 3 - 1 - 0 =
      // 2.
      EXPECT_EQ(after->GetId(i), before->GetId(before->GetNumberOfIds() - 1 - i));
    }
  }
  vtkDataArray* kept = reversed->GetPointData()->GetNormals();
  ASSERT_NE(kept, nullptr);
  for (vtkIdType p = 0; p < input->GetNumberOfPoints(); p++) {
    for (int c = 0; c < 3; c++) {
      // The normals stay as they were, not flipped with the winding. Comparing them by index also
      // requires the point order to be unchanged.
      EXPECT_EQ(kept->GetComponent(p, c), input->GetPointData()->GetNormals()->GetComponent(p, c));
    }
  }
}

TEST(StudioUtils, TextsAndPlatform) {
  // The escapes are the UTF-8 bytes of é, so a conversion that read the text as Latin-1 would give
  // two characters for each one.
  EXPECT_EQ(StudioUtils::to_string_list({"a", "\xc3\xa9t\xc3\xa9", ""}), QStringList({"a", QString::fromUtf8("été"), ""}));
  EXPECT_EQ(StudioUtils::get_platform_string(), "linux");
}

TEST(StudioUtils, ViewportBorderIsOneClosedLineOfWidthSix) {
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  double color[3] = {0.25, 0.5, 1.0};
  StudioUtils::add_viewport_border(renderer, color);
  ASSERT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 1);
  // Counting all view props as well shows that nothing but the one 2D actor was added.
  ASSERT_EQ(renderer->GetViewProps()->GetNumberOfItems(), 1);
  auto* actor = vtkActor2D::SafeDownCast(renderer->GetActors2D()->GetItemAsObject(0));
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(actor->GetProperty()->GetLineWidth(), 6.0f);
  double used[3];
  actor->GetProperty()->GetColor(used);
  EXPECT_EQ(used[0], 0.25);
  EXPECT_EQ(used[2], 1.0);
  auto* mapper = vtkPolyDataMapper2D::SafeDownCast(actor->GetMapper());
  ASSERT_NE(mapper, nullptr);
  ASSERT_NE(mapper->GetTransformCoordinate(), nullptr);
  // Normalized viewport coordinates run from 0 to 1 across the viewport, so the frame follows the
  // renderer's size without being rebuilt.
  EXPECT_EQ(mapper->GetTransformCoordinate()->GetCoordinateSystem(), VTK_NORMALIZED_VIEWPORT);
  vtkPolyData* frame = mapper->GetInput();
  ASSERT_EQ(frame->GetNumberOfPoints(), 4);
  ASSERT_EQ(frame->GetNumberOfLines(), 1);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  frame->GetLines()->GetCellAtId(0, ids);
  ASSERT_EQ(ids->GetNumberOfIds(), 5);
  // Four points make a closed frame only because the line returns to id 0, giving five ids.
  const vtkIdType expected[5] = {0, 1, 2, 3, 0};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(ids->GetId(i), expected[i]);
  }
  double corner[3];
  frame->GetPoint(2, corner);
  EXPECT_EQ(corner[0], 0.0);
  EXPECT_EQ(corner[1], 0.0);
}

// A table can count more colours than it stores entries (its number of colours set on its own,
// after the table was emptied): the entries it lacks are written, never read. Reading them
// crashed the landmark glyphs of a shape shown after one without landmarks.
TEST(StudioUtils, TableValuesAreSetOnlyWhenTheTableDoesNotHoldThemAlready) {
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(0);
  table->SetNumberOfColors(3);
  ASSERT_EQ(table->GetNumberOfTableValues(), 3);
  const double colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int i = 0; i < 3; i++) {
    StudioUtils::set_table_value(table, i, colours[i]);
  }
  for (int i = 0; i < 3; i++) {
    double stored[4];
    table->GetTableValue(i, stored);
    // Exact comparison works because 0 and 1 are stored as the bytes 0 and 255 and convert back
    // without rounding.
    EXPECT_EQ(std::vector<double>(stored, stored + 4), std::vector<double>(colours[i], colours[i] + 4)) << i;
  }
  const vtkMTimeType before = table->GetMTime();
  StudioUtils::set_table_value(table, 1, colours[1]);
  // Writing a value the table already holds must leave its modification time alone, since a newer
  // time makes VTK treat the table as changed. The differing colour below has to advance it.
  EXPECT_EQ(table->GetMTime(), before);
  StudioUtils::set_table_value(table, 1, colours[2]);
  EXPECT_GT(table->GetMTime(), before);
}

TEST(StudioUtils, MultipleDomainsQuestion) {
  auto project = std::make_shared<Project>();
  project->set_domain_names({"femur"});
  // With a single domain there is nothing to ask: the result is true and no dialog appears.
  EXPECT_TRUE(StudioUtils::ask_multiple_domains_as_single(nullptr, project));
  EXPECT_TRUE(test::dialogs().shown.empty());

  project->set_domain_names({"femur", "pelvis"});
  // The dialog asks about separate export while the function reports whether to export as single,
  // so the result is the opposite of the answer: false gives true, then true gives false.
  test::dialogs().answers = {false, true};
  EXPECT_TRUE(StudioUtils::ask_multiple_domains_as_single(nullptr, project));
  EXPECT_FALSE(StudioUtils::ask_multiple_domains_as_single(nullptr, project));
  ASSERT_EQ(test::dialogs().shown.size(), 2u);
  EXPECT_EQ(test::dialogs().shown[0].title, "Multiple Domains");
  EXPECT_EQ(test::dialogs().shown[0].text,
            "This export contains multiple domains.\n\nWould you like each domain exported separately?\n\n"
            "Each will be suffixed with the domain name.");
}

// Builds one shape with a domain for each count. Each particle takes three values, spaced evenly
// from the domain's index to the next: counts {128, 5} give 384 values from 0 to 1 and 15 values
// from 1 to 2.
Particles localParticles(std::initializer_list<int> counts) {
  Particles particles;
  int domain = 0;
  for (int count : counts) {
    particles.set_local_particles(domain, Eigen::VectorXd::LinSpaced(3 * count, domain, domain + 1));
    domain++;
  }
  return particles;
}

TEST(AnalysisUtils, LocalParticleMatrix) {
  Preferences prefs;
  Session session(prefs);
  // A session without shapes gives an empty matrix and does not throw.
  EXPECT_EQ(AnalysisUtils::get_local_particle_system(&session, 0).Particles().size(), 0);

  session.update_particles({localParticles({128, 5}), localParticles({130, 5})});
  const Eigen::MatrixXd matrix = AnalysisUtils::get_local_particle_system(&session, 0).Particles();
  // The first shape sets the row count, 3 * 128 = 384, and each shape fills one column. The second
  // shape has 390 values, of which the first 384 are used.
  ASSERT_EQ(matrix.rows(), 384);
  ASSERT_EQ(matrix.cols(), 2);
  // Row 383 is the last value of the first shape, the upper end of its 0 to 1 spacing.
  EXPECT_EQ(matrix(383, 0), 1.0);
  EXPECT_EQ(matrix.col(1), session.get_shapes()[1]->get_particles().get_local_particles(0).head(384));
  EXPECT_EQ(session.get_local_particle_system(1).Particles().rows(), 15);

  // Here the second shape is the shorter one: its 3 * 127 = 381 values cannot fill a column of
  // 384, so the call throws.
  session.update_particles({localParticles({128}), localParticles({127})});
  EXPECT_EQ(test::invalidArgument([&] { AnalysisUtils::get_local_particle_system(&session, 0); }),
            "Inconsistency in data, particle files must contain the same number of points");
}

//! The columns of the top row (or the bottom row) painted in the tick colour.
std::vector<int> tickColumns(const QImage& image, bool bottom) {
  std::vector<int> columns;
  const int y = bottom ? image.height() - 1 : 0;
  for (int x = 0; x < image.width(); x++) {
    // Only an exact colour match counts, and a tick two pixels wide would be listed twice, so the
    // tests' counts also require sharp ticks one pixel wide.
    if (image.pixelColor(x, y) == QColor("#a5a294")) {
      columns.push_back(x);
    }
  }
  return columns;
}

QImage paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. The white fill makes whole images comparable and keeps
  // stray values from passing for ticks.
  image.fill(Qt::white);
  widget.render(&image);
  return image;
}

TEST(CustomSlider, PaintsTicksAtEveryStep) {
  CustomSlider slider;
  slider.setOrientation(Qt::Horizontal);
  slider.setRange(0, 100);
  // With a tick interval of 0 the page step sets the spacing: 0, 25, 50, 75 and 100 make five
  // ticks.
  slider.setTickInterval(0);
  slider.setPageStep(25);
  slider.setTickPosition(QSlider::TicksBothSides);
  slider.resize(209, 24);
  slider.setValue(50);
  const QImage image = paint(slider);
  for (bool bottom : {false, true}) {
    const auto columns = tickColumns(image, bottom);
    ASSERT_EQ(columns.size(), 5u) << "bottom " << bottom;
    // Evenly spaced (to the rounding) and inside the handle's travel.
    for (size_t i = 1; i < columns.size(); i++) {
      EXPECT_NEAR(columns[i] - columns[i - 1], (columns[4] - columns[0]) / 4.0, 1.0);
    }
    EXPECT_GT(columns.front(), 0);
    EXPECT_LT(columns.back(), slider.width() - 1);
    // The outer ticks have to lie symmetrically: for a width of 209 their columns add up to 207,
    // give or take one.
    EXPECT_NEAR(columns.front() + columns.back(), slider.width() - 2, 1.0);
  }

  slider.setTickPosition(QSlider::TicksBelow);
  EXPECT_TRUE(tickColumns(paint(slider), false).empty());
  EXPECT_EQ(tickColumns(paint(slider), true).size(), 5u);
}

TEST(CustomSlider, WithoutTicksPaintsLikeAStyledSlider) {
  CustomSlider custom;
  QSlider plain;
  // Sharing the style sheet leaves the custom painting as the only possible difference, so the two
  // images must match pixel for pixel.
  plain.setStyleSheet(custom.styleSheet());
  for (QSlider* slider : {static_cast<QSlider*>(&custom), &plain}) {
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(30);
    slider->resize(160, 24);
  }
  EXPECT_EQ(paint(custom), paint(plain));
}

TEST(CustomSlider, DegenerateRangesAndSteps) {
  CustomSlider slider;
  slider.setOrientation(Qt::Horizontal);
  slider.setTickPosition(QSlider::TicksAbove);
  slider.resize(161, 24);

  // A range with equal ends has no length to divide by, yet one tick is still expected in the
  // middle: 161 / 2 - 1 = 79.5, so column 79 or 80.
  slider.setRange(7, 7);
  slider.setTickInterval(5);
  const auto centre = tickColumns(paint(slider), false);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_NEAR(centre[0], slider.width() / 2.0 - 1, 1.0);

  // A step of 0 used to loop for ever.
  slider.setRange(0, 10);
  slider.setTickInterval(0);
  slider.setPageStep(0);
  EXPECT_TRUE(tickColumns(paint(slider), false).empty());
}

TEST(ImageLabel, AlwaysScalesFromTheOriginal) {
  QImage original(300, 200, QImage::Format_ARGB32);
  for (int y = 0; y < original.height(); y++) {
    for (int x = 0; x < original.width(); x++) {
      // Colours that change from pixel to pixel make a copy enlarged from a smaller version differ
      // visibly from one scaled from the original.
      original.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    }
  }
  const QPixmap pixmap = QPixmap::fromImage(original);
  ImageLabel label;
  label.setPixmap(pixmap, QSize(150, 150));
  // The aspect ratio is kept: 300 x 200 fitted into 150 x 150 becomes 150 x 100.
  EXPECT_EQ(label.pixmap()->size(), QSize(150, 100));

  const QSize small(30, 30);
  const QSize large(240, 240);
  // The events are sent straight to the label, new size first and old size second, so it need not
  // be shown. Growing from the 30 x 20 stage would blur the picture, so the 240 x 160 result has
  // to come from the original pixmap.
  QResizeEvent shrink(small, QSize(150, 150));
  QApplication::sendEvent(&label, &shrink);
  QResizeEvent grow(large, small);
  QApplication::sendEvent(&label, &grow);
  const QImage expected = pixmap.scaled(large, Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
  EXPECT_EQ(label.pixmap()->toImage(), expected);
}

}  // namespace
}  // namespace zorvane
