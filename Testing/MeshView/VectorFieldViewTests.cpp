/*
 * Runs a view that blocks in its window's event loop, and checks the geometry of a single arrow.
 * While a ClosingInteractorScope lives, its factory makes vtkRenderWindowInteractor::New return a
 * ClosingInteractor, whose Start sets a timer that ends the loop, so the blocking call comes back
 * to the test. The static counter links the two sides: the view gets its interactor on its own,
 * and the test sees just how often one was started.
 */
#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkDoubleArray.h>
#include <vtkMapper.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkVersionMacros.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Mesh/Mesh.h"
#include "MeshView/VectorFieldView.h"
#include "Support/ShapeMakers.h"
#include "Support/XServer.h"

// Last: the X headers define macros (Success, None, ...) that clash with Eigen.
#include <vtkXRenderWindowInteractor.h>

namespace {

using zorvane::Mesh;
using zorvane::VectorFieldView;
namespace test = zorvane::test;

// An interactor that ends its own event loop shortly after it starts, so that the
// blocking view can be driven from a test.
class ClosingInteractor : public vtkXRenderWindowInteractor {
 public:
  static ClosingInteractor* New();
  vtkTypeMacro(ClosingInteractor, vtkXRenderWindowInteractor);
  static int starts;

  void Start() override {
    starts++;
    // The observer and the 200 ms timer have to be in place before the base class's Start, which
    // does not return until the application is terminated. Initialization is therefore done here,
    // ahead of the timer.
    if (!Initialized) Initialize();
    auto close = vtkSmartPointer<vtkCallbackCommand>::New();
    close->SetCallback([](vtkObject* caller, unsigned long, void*, void*) {
      static_cast<vtkRenderWindowInteractor*>(caller)->TerminateApp();
    });
    AddObserver(vtkCommand::TimerEvent, close);
    CreateOneShotTimer(200);
    vtkXRenderWindowInteractor::Start();
  }
};
vtkStandardNewMacro(ClosingInteractor);
int ClosingInteractor::starts = 0;

class ClosingInteractorFactory : public vtkObjectFactory {
 public:
  static ClosingInteractorFactory* New() {
    auto* factory = new ClosingInteractorFactory;
    factory->InitializeObjectBase();
    return factory;
  }
  const char* GetVTKSourceVersion() override { return VTK_SOURCE_VERSION; }
  const char* GetDescription() override { return "interactor that closes itself"; }

 protected:
  ClosingInteractorFactory() {
    RegisterOverride("vtkRenderWindowInteractor", "ClosingInteractor", "closes itself", 1,
                     []() -> vtkObject* { return ClosingInteractor::New(); });
  }
};

//! Routes vtkRenderWindowInteractor::New to ClosingInteractor while it lives.
class ClosingInteractorScope {
 public:
  ClosingInteractorScope() : factory_(vtkSmartPointer<ClosingInteractorFactory>::Take(ClosingInteractorFactory::New())) {
    // Other overrides are disabled before the new factory is registered, so this call does not
    // reach its own override. VTK then finds that one as the enabled choice.
    vtkObjectFactory::SetAllEnableFlags(0, "vtkRenderWindowInteractor");
    vtkObjectFactory::RegisterFactory(factory_);
    factory_->SetEnableFlag(1, "vtkRenderWindowInteractor", "ClosingInteractor");
  }
  ~ClosingInteractorScope() {
    // Unregistering comes first, so that switching the flags back on touches only the factories
    // that remain.
    vtkObjectFactory::UnRegisterFactory(factory_);
    vtkObjectFactory::SetAllEnableFlags(1, "vtkRenderWindowInteractor");
  }

 private:
  vtkSmartPointer<ClosingInteractorFactory> factory_;
};

TEST(VectorFieldView, OpensAndClosesUnderAnXServer) {
  REQUIRE_X_SERVER();
  auto mesh = std::make_shared<Mesh>(test::makeIcosphere(10.0, 1));
  mesh->computeNormals();  // the cell normals serve as the face vectors
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  values->SetNumberOfTuples(mesh->numPoints());
  values->Fill(1.0);
  mesh->setField("value", values, Mesh::Point);

  ClosingInteractorScope scope;
  const int before = ClosingInteractor::starts;
  VectorFieldView::visualizeVectorFieldForFFCs(mesh);
  EXPECT_EQ(ClosingInteractor::starts, before + 1);

  // The view is for meshes with a "value" field; without one it fails before showing.
  auto bare = std::make_shared<Mesh>(test::makeIcosphere(10.0, 1));
  bare->computeNormals();
  EXPECT_THROW(VectorFieldView::visualizeVectorFieldForFFCs(bare), std::exception);
  EXPECT_EQ(ClosingInteractor::starts, before + 1);
}

TEST(VectorFieldView, ArrowSpansFromStartToEnd) {
  const Eigen::Vector3d start(1, 2, 3), end(4, 6, 3);  // length 5
  const auto actor = VectorFieldView::getArrow(start, end);
  ASSERT_TRUE(actor && actor->GetMapper());
  // Nothing has been rendered, so the pipeline has to be updated by hand before its output is
  // read. The points come without the actor's transform, so the checks hold only if the arrow is
  // placed by its geometry itself.
  vtkAlgorithm* source = actor->GetMapper()->GetInputAlgorithm();
  source->Update();
  auto* arrow = vtkPolyData::SafeDownCast(source->GetOutputDataObject(0));
  ASSERT_TRUE(arrow && arrow->GetNumberOfPoints() > 0);

  const Eigen::Vector3d axis = (end - start).normalized();
  double lo = 1e9, hi = -1e9, off = 0.0;
  // Splits each point's offset from start into a part along the axis and a distance from it. The
  // axis is (3, 4, 0) / 5 = (0.6, 0.8, 0), so the end point gives 3 * 0.6 + 4 * 0.8 = 5 along it
  // and 0 away from it.
  for (vtkIdType i = 0; i < arrow->GetNumberOfPoints(); i++) {
    const double* p = arrow->GetPoint(i);
    const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - start;
    lo = std::min(lo, d.dot(axis));
    hi = std::max(hi, d.dot(axis));
    off = std::max(off, (d - d.dot(axis) * axis).norm());
  }
  // The arrow's points are single precision.
  EXPECT_NEAR(lo, 0.0, 1e-5);
  EXPECT_NEAR(hi, 5.0, 1e-5);
  EXPECT_NEAR(off, 0.1 * 5.0, 1e-5);  // the tip's radius, scaled with the arrow
}

}  // namespace
