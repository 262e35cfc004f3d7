#include "Module/ArrayConversions.h"

#include <itkImage.h>
#include <itkImportImageContainer.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using ImageType = Image::ImageType;
using PixelContainer = ImageType::PixelContainer;
using npy_api = py::detail::npy_api;

// Pixel container for a buffer allocated with malloc. ITK's own container releases
// what it manages with delete[]; this one releases the adopted buffer with std::free.
// Should ITK ever reallocate (Reserve, Squeeze), the new buffer is its own again and
// goes back to delete[].
class MallocPixelContainer : public PixelContainer {
 public:
  using Self = MallocPixelContainer;
  using Superclass = PixelContainer;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);

  void adopt(float* buffer, itk::SizeValueType count) {
    SetImportPointer(buffer, count, true);
    mallocBuffer_ = buffer;
  }

 protected:
  MallocPixelContainer() = default;
  // The base destructor only reaches the base's deallocation (delete[]): free first.
  ~MallocPixelContainer() override { releaseMallocBuffer(); }

  void DeallocateManagedMemory() override {
    releaseMallocBuffer();
    Superclass::DeallocateManagedMemory();
  }

 private:
  void releaseMallocBuffer() {
    if (mallocBuffer_ != nullptr && GetImportPointer() == mallocBuffer_) {
      if (GetContainerManageMemory()) {
        std::free(mallocBuffer_);
      }
      Superclass::SetImportPointer(nullptr);
    }
    mallocBuffer_ = nullptr;
  }

  float* mallocBuffer_ = nullptr;
};

void throwInvalid(const std::string& message) { throw std::invalid_argument(message); }

// Only a buffer that NumPy's default (malloc-based) allocator made for this very array
// can change hands: any other buffer is copied instead.
bool canTakeOver(const py::array& array) {
  if (!array.owndata() || py::detail::array_proxy(array.ptr())->base != nullptr) {
    return false;
  }
  py::object name = py::module_::import("numpy.core.multiarray").attr("get_handler_name")(array);
  return !name.is_none() && name.cast<std::string>() == "default_allocator";
}

// The array gives up its buffer: `owner` (a capsule holding the new owner) becomes
// the array's base, so the memory stays valid for as long as the array lives.
void handOver(py::array& array, py::capsule owner) {
  // PyArray_SetBaseObject takes the reference even when it fails.
  if (npy_api::get().PyArray_SetBaseObject_(array.ptr(), owner.release().ptr()) != 0) {
    throw py::error_already_set();
  }
  py::detail::array_proxy(array.ptr())->flags &= ~npy_api::NPY_ARRAY_OWNDATA_;
}

template <typename T>
py::capsule capsuleOf(const T& holder) {
  return py::capsule(new T(holder), [](void* p) { delete static_cast<T*>(p); });
}

std::string formatOf(const py::array& array) { return array.request().format; }

void* dataOf(const py::array& array) { return py::detail::array_proxy(array.ptr())->data; }

}  // namespace

void verifyDensePacking(const py::array& array) {
  if ((array.flags() & npy_api::NPY_ARRAY_C_CONTIGUOUS_) == 0) {
    throwInvalid("array must be C_CONTIGUOUS; use numpy.transpose() to reorder");
  }
  // An array without elements reads nothing; NumPy gives such arrays zero strides.
  if (array.size() == 0) {
    return;
  }
  const py::ssize_t ndim = array.ndim();
  std::vector<py::ssize_t> expected(static_cast<size_t>(ndim));
  py::ssize_t stride = array.itemsize();
  for (py::ssize_t i = ndim - 1; i >= 0; i--) {
    expected[i] = stride;
    stride *= array.shape(i);
  }
  for (py::ssize_t i = 0; i < ndim; i++) {
    if (array.strides(i) != expected[i]) {
      throwInvalid("array not densely packed in " + std::to_string(i) + "th dimension: expected " +
                   std::to_string(expected[i]) + " strides, not " + std::to_string(array.strides(i)));
    }
  }
}

void requireImageArrayRank(const py::array& array) {
  if (array.ndim() != 3) {
    throwInvalid("array must be 3d, but ndim = " + std::to_string(array.ndim()));
  }
}

ItkImagePtr numpyToImage(py::array& array) {
  requireImageArrayRank(array);
  verifyDensePacking(array);
  if (formatOf(array) != "f") {
    throwInvalid("array must be same dtype as Image; convert using `np.array(arr, dtype=np.float32)`");
  }
  // An image without voxels has no value, bounds or centre: every later operation
  // would fail or hang on it, so it is refused here as the file reader refuses one.
  if (array.size() == 0) {
    throwInvalid("the array holds an empty image");
  }
  if (!array.owndata()) {
    throwInvalid("error: numpy array does not own data (see `arr.flags()`) to be transferred to Image");
  }

  ImageType::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(array.shape(2));
  size[1] = static_cast<itk::SizeValueType>(array.shape(1));
  size[2] = static_cast<itk::SizeValueType>(array.shape(0));
  const itk::SizeValueType count = size[0] * size[1] * size[2];

  auto image = ImageType::New();
  ImageType::RegionType region;
  region.SetSize(size);
  image->SetRegions(region);

  float* data = static_cast<float*>(dataOf(array));
  if (canTakeOver(array)) {
    auto container = MallocPixelContainer::New();
    handOver(array, capsuleOf(PixelContainer::Pointer(container.GetPointer())));
    container->adopt(data, count);
    image->SetPixelContainer(container);
  } else {
    image->Allocate();
    std::memcpy(image->GetBufferPointer(), data, count * sizeof(float));
  }
  return image;
}

vtkSmartPointer<vtkDataArray> numpyToVtkArray(py::array& array, bool takeOwnership) {
  verifyDensePacking(array);
  const std::string format = formatOf(array);
  if (format != "f" && format != "d") {
    throwInvalid("numpy dtype " + format + " not yet accepted (currently only float32 and float64) (i.e., f and d)");
  }
  if (array.ndim() != 1 && array.ndim() != 2) {
    throwInvalid("array must be either 1d or 2d, but ndim = " + std::to_string(array.ndim()));
  }
  if (takeOwnership && !array.owndata()) {
    throwInvalid("numpy array must own the data to be transferred to Mesh (maybe pass `arr.copy()`)");
  }

  const vtkIdType tuples = array.shape(0);
  const int components = array.ndim() == 2 ? static_cast<int>(array.shape(1)) : 1;
  const vtkIdType values = tuples * components;
  vtkSmartPointer<vtkDataArray> result;
  if (format == "f") {
    result = vtkSmartPointer<vtkFloatArray>::New();
  } else {
    result = vtkSmartPointer<vtkDoubleArray>::New();
  }
  result->SetNumberOfComponents(components);

  void* data = dataOf(array);
  if (!takeOwnership) {
    result->SetVoidArray(data, values, 1);
  } else if (canTakeOver(array)) {
    handOver(array, capsuleOf(result));
    result->SetVoidArray(data, values, 0, vtkAbstractArray::VTK_DATA_ARRAY_FREE);
  } else {
    result->SetNumberOfTuples(tuples);
    std::memcpy(result->GetVoidPointer(0), data, static_cast<size_t>(values) * array.itemsize());
  }
  return result;
}

py::array arrToPy(vtkDataArray* array, ArrayTransfer transfer) {
  py::dtype dtype;
  if (vtkDoubleArray::SafeDownCast(array) != nullptr) {
    dtype = py::dtype::of<double>();
  } else if (vtkFloatArray::SafeDownCast(array) != nullptr) {
    dtype = py::dtype::of<float>();
  } else {
    throwInvalid("arrToPy passed currently unhandled array type");
  }

  const py::ssize_t itemSize = array->GetDataTypeSize();
  const py::ssize_t components = array->GetNumberOfComponents();
  const py::ssize_t tuples = (array->GetMaxId() + 1) / components;
  std::vector<py::ssize_t> shape{tuples};
  std::vector<py::ssize_t> strides{itemSize};
  if (components > 1) {
    shape.push_back(components);
    strides = {components * itemSize, itemSize};
  }

  // The caller's pointer is the only other holder when the array was made for this
  // call; otherwise someone else (a mesh) keeps using the buffer as well.
  if (transfer == ArrayTransfer::Move && array->GetReferenceCount() != 1) {
    std::cerr << "NOTE: sharing array (unable to transfer ownership from C++)" << std::endl;
  }

  py::array result(dtype, shape, strides, array->GetVoidPointer(0),
                   capsuleOf(vtkSmartPointer<vtkDataArray>(array)));
  auto& flags = py::detail::array_proxy(result.ptr())->flags;
  flags |= npy_api::NPY_ARRAY_C_CONTIGUOUS_;
  flags &= ~npy_api::NPY_ARRAY_F_CONTIGUOUS_;
  return result;
}

py::array imageToArray(const Image& image, bool copy, bool forViewing) {
  const ItkImagePtr itkImage = image.getITKImage();
  const Dims dims = image.dims();
  const auto x = static_cast<py::ssize_t>(dims[0]);
  const auto y = static_cast<py::ssize_t>(dims[1]);
  const auto z = static_cast<py::ssize_t>(dims[2]);
  const py::ssize_t item = sizeof(float);
  std::vector<py::ssize_t> shape{z, y, x};
  std::vector<py::ssize_t> strides{item * x * y, item * x, item};
  if (forViewing) {
    shape = {x, y, z};
    strides = {item, item * x, item * x * y};
  }
  const float* data = itkImage->GetBufferPointer();
  if (copy) {
    // Without a base pybind11 makes NumPy copy the memory, keeping its C or F order.
    return py::array(py::dtype::of<float>(), shape, strides, data);
  }
  // The view holds the memory's owner, the pixel container, which outlives any change
  // of the image that drops or replaces its buffer.
  return py::array(py::dtype::of<float>(), shape, strides, data,
                   capsuleOf(PixelContainer::Pointer(itkImage->GetPixelContainer())));
}

}  // namespace python
}  // namespace zorvane
