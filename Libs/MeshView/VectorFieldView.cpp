// The interactive debug view of a mesh's face vector field: a render window of its own,
// with an interactor, shown until the user closes it.
#include "MeshView/VectorFieldView.h"

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkAutoInit.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkNamedColors.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <stdexcept>

#include "Mesh/Mesh.h"

// The window needs the OpenGL render window, the platform interactor and the default
// interactor style, which VTK provides through object factories registered here.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkRenderingUI);
VTK_MODULE_INIT(vtkInteractionStyle);

namespace zorvane {

void VectorFieldView::visualizeVectorFieldForFFCs(std::shared_ptr<Mesh> mesh) {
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

vtkSmartPointer<vtkActor> VectorFieldView::getArrow(Eigen::Vector3d start, Eigen::Vector3d end) {
  auto arrowSource = vtkSmartPointer<vtkArrowSource>::New();
  arrowSource->SetTipResolution(50);
  arrowSource->SetShaftResolution(50);

  // An orthonormal frame whose first axis runs from start to end.
  double normalizedX[3], normalizedY[3], normalizedZ[3];
  for (int k = 0; k < 3; k++) normalizedX[k] = end[k] - start[k];
  const double length = vtkMath::Norm(normalizedX);
  if (length != 0.0) vtkMath::Normalize(normalizedX);
  double arbitrary[3];
  for (double& a : arbitrary) a = vtkMath::Random(-10, 10);
  vtkMath::Cross(normalizedX, arbitrary, normalizedZ);
  if (vtkMath::Norm(normalizedZ) != 0.0) vtkMath::Normalize(normalizedZ);
  vtkMath::Cross(normalizedZ, normalizedX, normalizedY);

  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  matrix->Identity();
  for (int row = 0; row < 3; row++) {
    matrix->SetElement(row, 0, normalizedX[row]);
    matrix->SetElement(row, 1, normalizedY[row]);
    matrix->SetElement(row, 2, normalizedZ[row]);
  }

  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(start[0], start[1], start[2]);
  transform->Concatenate(matrix);
  transform->Scale(length, length, length);

  auto transformPD = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  transformPD->SetTransform(transform);
  transformPD->SetInputConnection(arrowSource->GetOutputPort());

  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(transformPD->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  return actor;
}

}  // namespace zorvane
