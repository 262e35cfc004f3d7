// An Image without pixel data (default-constructed or moved from) refuses every
// operation with "Image invalid" instead of dereferencing a null image.

#include <gtest/gtest.h>
#include <itkImageRegionIterator.h>
#include <itkStatisticsImageFilter.h>
#include <itkTransform.h>

#include <functional>
#include <sstream>
#include <utility>

#include "ImageTestUtils.h"
#include "Mesh/Mesh.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// One row of the table that the first test runs. The call takes a non-const Image& so that plain
// queries and operations that change the image in place fit one signature. Results are dropped,
// since a row is judged only by whether it throws and with what message; the name tells the rows
// apart in a failure.
struct Operation {
  const char* name;
  std::function<void(Image&)> call;
};

//! Every operation of an image, each with arguments that a valid image accepts.
std::vector<Operation> allOperations(const Image& valid, const std::string& file) {
  // These are read from the valid image, so it must hold data when the table is built. The lambdas
  // that need them capture by value, because the returned vector outlives these locals. The same
  // [=] copies what the reference parameters refer to, so rows that use valid or file carry their
  // own Image or string and don't depend on the caller's objects.
  const Point3 p = valid.center();
  const Dims d = valid.dims();
  const Vector s = valid.spacing();
  const auto dir = valid.coordsys();
  return {
      {"dims", [](Image& i) { i.dims(); }},
      {"size", [](Image& i) { i.size(); }},
      {"spacing", [](Image& i) { i.spacing(); }},
      {"origin", [](Image& i) { i.origin(); }},
      {"center", [](Image& i) { i.center(); }},
      {"coordsys", [](Image& i) { i.coordsys(); }},
      {"getVTKImage", [](Image& i) { i.getVTKImage(); }},
      {"write", [=](Image& i) { i.write(file); }},
      {"resample(grid)", [=](Image& i) { i.resample(nullptr, p, d, s, dir); }},
      {"resample(spacing)", [=](Image& i) { i.resample(s); }},
      {"resample(iso)", [](Image& i) { i.resample(1.0); }},
      {"resize", [=](Image& i) { i.resize(d); }},
      {"applyTransform", [](Image& i) { i.applyTransform(nullptr); }},
      {"applyTransform(grid)", [=](Image& i) { i.applyTransform(nullptr, p, d, s, dir); }},
      {"translate", [](Image& i) { i.translate(vec(1, 0, 0)); }},
      {"scale", [](Image& i) { i.scale(vec(2, 2, 2)); }},
      {"rotate(vector)", [](Image& i) { i.rotate(0.5, vec(0, 0, 1)); }},
      {"rotate(axis)", [](Image& i) { i.rotate(0.5, Z); }},
      {"reflect", [](Image& i) { i.reflect(X); }},
      {"setOrigin", [=](Image& i) { i.setOrigin(p); }},
      {"setSpacing", [=](Image& i) { i.setSpacing(s); }},
      {"setCoordsys", [=](Image& i) { i.setCoordsys(dir); }},
      {"recenter", [](Image& i) { i.recenter(); }},
      {"centerOfMass", [](Image& i) { i.centerOfMass(); }},
      {"createCenterOfMassTransform", [](Image& i) { i.createCenterOfMassTransform(); }},
      {"logicalBoundingBox", [](Image& i) { i.logicalBoundingBox(); }},
      {"physicalBoundingBox", [](Image& i) { i.physicalBoundingBox(); }},
      {"physicalBoundingBox(iso)", [](Image& i) { i.physicalBoundingBox(0.5f); }},
      {"logicalToPhysical", [](Image& i) { i.logicalToPhysical(idx(1, 1, 1)); }},
      {"logicalToPhysical(region)", [=](Image& i) { i.logicalToPhysical(IndexRegion(d)); }},
      {"physicalToLogical", [=](Image& i) { i.physicalToLogical(p); }},
      {"physicalToLogical(region)", [=](Image& i) { i.physicalToLogical(PhysicalRegion(p, p)); }},
      {"isInside", [=](Image& i) { i.isInside(p); }},
      {"iterator", [](Image& i) { i.iterator(); }},
      {"pad", [](Image& i) { i.pad(1); }},
      {"pad(xyz)", [](Image& i) { i.pad(1, 1, 1); }},
      {"pad(dims)", [](Image& i) { i.pad(Dims{{1, 1, 1}}, Dims{{1, 1, 1}}); }},
      {"pad(region)",
       [=](Image& i) {
         IndexRegion r(d);
         i.pad(r);
       }},
      {"crop", [=](Image& i) { i.crop(valid.physicalBoundingBox()); }},
      {"clip", [=](Image& i) { i.clip(makePlane(p, vec(0, 0, 1))); }},
      {"antialias", [](Image& i) { i.antialias(1); }},
      {"binarize", [](Image& i) { i.binarize(); }},
      {"extractLabel", [](Image& i) { i.extractLabel(); }},
      {"closeHoles", [](Image& i) { i.closeHoles(); }},
      {"isolate", [](Image& i) { i.isolate(); }},
      {"computeDT", [](Image& i) { i.computeDT(0.5f); }},
      {"applyCurvatureFilter", [](Image& i) { i.applyCurvatureFilter(1); }},
      {"applyGradientFilter", [](Image& i) { i.applyGradientFilter(); }},
      {"applySigmoidFilter", [](Image& i) { i.applySigmoidFilter(); }},
      {"applyTPLevelSetFilter", [=](Image& i) { i.applyTPLevelSetFilter(valid); }},
      {"topologyPreservingSmooth", [](Image& i) { i.topologyPreservingSmooth(); }},
      {"applyIntensityFilter", [](Image& i) { i.applyIntensityFilter(0, 1); }},
      {"gaussianBlur", [](Image& i) { i.gaussianBlur(1.0); }},
      {"negate", [](Image& i) { -i; }},
      {"+ image", [=](Image& i) { i + valid; }},
      {"+= image", [=](Image& i) { i += valid; }},
      {"- image", [=](Image& i) { i - valid; }},
      {"-= image", [=](Image& i) { i -= valid; }},
      {"* image", [=](Image& i) { i* valid; }},
      {"+ x", [](Image& i) { i + 1.0f; }},
      {"+= x", [](Image& i) { i += 1.0f; }},
      {"- x", [](Image& i) { i - 1.0f; }},
      {"-= x", [](Image& i) { i -= 1.0f; }},
      {"* x", [](Image& i) { i* 2.0f; }},
      {"*= x", [](Image& i) { i *= 2.0f; }},
      {"/ x", [](Image& i) { i / 2.0f; }},
      {"/= x", [](Image& i) { i /= 2.0f; }},
      {"* double", [](Image& i) { i* 2.0; }},
      {"/= double", [](Image& i) { i /= 2.0; }},
      {"statsFilter", [](Image& i) { i.statsFilter(); }},
      {"min", [](Image& i) { i.min(); }},
      {"max", [](Image& i) { i.max(); }},
      {"mean", [](Image& i) { i.mean(); }},
      {"std", [](Image& i) { i.std(); }},
      {"compare", [=](Image& i) { i.compare(valid); }},
      {"evaluate", [=](Image& i) { i.evaluate(p); }},
      {"toMesh", [](Image& i) { i.toMesh(0.5f); }},
      {"createRigidRegistrationTransform", [=](Image& i) { i.createRigidRegistrationTransform(valid, 0.5f); }},
      {"operator<<",
       [](Image& i) {
         // Printing goes to a local stream, so the row that succeeds on the valid image adds
         // nothing to the test's own output.
         std::ostringstream out;
         out << i;
       }},
  };
}

}  // namespace

// Runs each row of the table three times: on a default-constructed image, on one whose data was
// moved away, and on a copy of a valid image. The first two must give exactly "Image invalid", so
// a refusal for another reason, such as a bad argument, doesn't count. A new operation of Image is
// covered only once it has a row in allOperations.
TEST(EmptyImage, EveryOperationRefusesAnImageWithoutData) {
  const Image valid(makeEllipsoidSegmentation({12, 12, 12}, {1, 1, 1}, {4, 4, 4}));
  TempDir dir;
  for (const Operation& op : allOperations(valid, dir.file("image.nrrd"))) {
    // Made anew for each row, so a row that leaves something behind in its image can't affect the
    // next one.
    Image empty;
    EXPECT_EQ(invalidArgument([&] { op.call(empty); }), "Image invalid") << op.name << " on Image()";

    // The move takes its data from a copy, which leaves valid intact for the later rows.
    Image source(valid);
    Image taken(std::move(source));
    // Using source after the move is intended here: a moved-from image has to behave like a
    // default-constructed one and not merely be in some unspecified state.
    EXPECT_EQ(invalidArgument([&] { op.call(source); }), "Image invalid") << op.name << " after a move";

    // the valid image accepts the same call
    Image copy(valid);
    // An empty string means that nothing was refused. Without this check, an operation that
    // refused all images alike would pass the two checks above. It runs on a copy because rows
    // such as "+=" or "pad" change the image they are given.
    EXPECT_EQ(invalidArgument([&] { op.call(copy); }), "") << op.name << " on a valid image";
  }
}

// Covers what the table can't: there the image acted on is empty, here it is the operand on the
// right. The second half follows one variable from empty to valid, to moved from, and to valid
// again.
TEST(EmptyImage, EmptyOperandsAndValueSemantics) {
  Image valid(makeRampImage({4, 4, 4}));
  const Image empty;
  // The lambdas have different types, so std::function is what lets them share a vector. They
  // capture by reference and are called while both images are in scope. The first two would change
  // valid if they weren't refused, which is why valid isn't const.
  for (auto& op : std::vector<std::function<void()>>{[&] { valid += empty; }, [&] { valid -= empty; },
                                                      [&] { valid* empty; }, [&] { valid.compare(empty); }}) {
    EXPECT_EQ(invalidArgument(op), "Image invalid");
  }

  // an empty image copies to an empty image and becomes valid by assignment
  Image copy(empty);
  // Asking for the ITK image is the one access here that doesn't throw on an empty image: it gives
  // null, so callers of getITKImage have to check the pointer themselves.
  EXPECT_EQ(copy.getITKImage(), nullptr);
  copy = valid;
  EXPECT_EQ(copy.dims(), valid.dims());
  // The move empties copy again, and the assignment after it must give it a new grid. The sizes
  // differ on purpose: 2 along x can only come from the new image, as the data moved away had 4.
  Image moved(std::move(copy));
  copy = Image(makeRampImage({2, 2, 2}));
  EXPECT_EQ(copy.dims()[0], 2u);
}
