// The interactive debug view of a mesh's face vector field: a render window of its own,
// with an interactor, shown until the user closes it.
#include <vtkActor.h>
#include <vtkAutoInit.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkNamedColors.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <stdexcept>

#include "Mesh/MeshUtils.h"

// The window needs the OpenGL render window, the platform interactor and the default
// interactor style, which VTK provides through object factories registered here.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkRenderingUI);
VTK_MODULE_INIT(vtkInteractionStyle);

namespace zorvane {

void MeshUtils::visualizeVectorFieldForFFCs(std::shared_ptr<Mesh> mesh) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  mesh->getIGLMesh(V, F);

  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(mesh->polyData());
  mapper->SetScalarMode(VTK_SCALAR_MODE_USE_POINT_DATA);
  mapper->SetColorMode(VTK_COLOR_MODE_MAP_SCALARS);
  mapper->ScalarVisibilityOn();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);

  auto colors = vtkSmartPointer<vtkNamedColors>::New();
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  auto renderWindow = vtkSmartPointer<vtkRenderWindow>::New();
  renderWindow->SetWindowName("Mesh");
  renderWindow->AddRenderer(renderer);
  auto interactor = vtkSmartPointer<vtkRenderWindowInteractor>::New();
  interactor->SetRenderWindow(renderWindow);

  vtkDataArray* vectors = mesh->polyData()->GetCellData()->GetArray(0);
  // One 3-vector per face is read below; anything less would read past the array.
  if (F.rows() > 0 && (!vectors || vectors->GetNumberOfComponents() != 3 || vectors->GetNumberOfTuples() < F.rows())) {
    throw std::invalid_argument("Mesh has no face vectors to show");
  }
  for (Eigen::Index i = 0; i < F.rows(); i++) {
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (int k = 0; k < 3; k++) {
      // The values are not shown, but the view is meant for meshes that carry them.
      mesh->getFieldValue("value", F(i, k));
      centroid += V.row(F(i, k)).transpose();
    }
    centroid /= 3.0;
    double vector[3];
    vectors->GetTuple(i, vector);
    renderer->AddActor(getArrow(centroid, centroid + Eigen::Vector3d(vector[0], vector[1], vector[2])));
  }

  renderer->AddActor(actor);
  renderer->SetBackground(colors->GetColor3d("MidnightBlue").GetData());
  renderWindow->SetWindowName("Mesh");
  renderWindow->Render();
  interactor->Start();
}

}  // namespace zorvane
