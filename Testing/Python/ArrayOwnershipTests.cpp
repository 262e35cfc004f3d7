// Ownership of buffers that cross between NumPy and VTK arrays, checked through an
// embedded interpreter: these routes serve mesh fields and computed arrays, which the
// Python tests of the image bindings do not reach.

#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>

#include <memory>

#include "Module/ArrayConversions.h"
#include "Support/ExceptionText.h"

namespace py = pybind11;

namespace zorvane {
namespace {

using python::ArrayTransfer;
using python::arrToPy;
using python::numpyToVtkArray;
using test::invalidArgument;

// GoogleTest calls SetUp before the first test and TearDown after the last, so each test finds a
// running interpreter. Python objects have to be gone by then: a py::array kept in a static would
// be released after the interpreter has ended.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    interpreter_ = std::make_unique<py::scoped_interpreter>();
    py::module_::import("numpy");
  }
  void TearDown() override { interpreter_.reset(); }

 private:
  std::unique_ptr<py::scoped_interpreter> interpreter_;
};
::testing::Environment* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Counts how often the watched VTK objects are destroyed.
class DeleteCounter {
 public:
  void watch(vtkObject* object) {
    auto callback = vtkSmartPointer<vtkCallbackCommand>::New();
    // The callback writes through this address, so a counter has to outlive the objects it
    // watches, or they have to be released before it goes.
    callback->SetClientData(&deleted_);
    callback->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
    // The object holds its own reference to the callback, which therefore survives the local smart
    // pointer.
    object->AddObserver(vtkCommand::DeleteEvent, callback);
  }
  int deleted() const { return deleted_; }

 private:
  int deleted_ = 0;
};

bool flag(const py::array& a, int bit) { return (a.flags() & bit) != 0; }
constexpr int cContiguous = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
constexpr int fContiguous = py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_;

TEST(ArrToPy, MovedArrayLivesAsLongAsItsNumpyArrayWithoutNote) {
  DeleteCounter counter;
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  values->SetNumberOfTuples(4);
  for (vtkIdType i = 0; i < 4; i++) values->SetValue(i, 10.0 * i);
  counter.watch(values);
  // Taken before the transfer; the same address afterwards shows that nothing was copied.
  const void* buffer = values->GetVoidPointer(0);

  testing::internal::CaptureStderr();
  // values is the single holder here, the case in which a move succeeds and prints nothing.
  py::array a = arrToPy(values, ArrayTransfer::Move);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(a.dtype().is(py::dtype::of<double>()));
  ASSERT_EQ(a.ndim(), 1);
  EXPECT_EQ(a.shape(0), 4);
  EXPECT_EQ(a.data(), buffer);
  EXPECT_TRUE(flag(a, cContiguous));
  EXPECT_FALSE(flag(a, fContiguous));
  // The memory still belongs to the VTK array, which the NumPy array keeps alive.
  EXPECT_FALSE(a.owndata());

  values = nullptr;
  EXPECT_EQ(counter.deleted(), 0);
  // The proxy holds no reference to the array, so it must not be read once a is replaced below.
  auto read = py::array_t<double>(a).unchecked<1>();
  EXPECT_EQ(read(3), 30.0);

  a = py::array();
  EXPECT_EQ(counter.deleted(), 1);
}

TEST(ArrToPy, ArrayWithAnotherHolderStaysSharedWithNote) {
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetNumberOfComponents(3);
  values->SetNumberOfTuples(2);
  values->Fill(1.0);
  // This second reference is what makes the requested move fall back to sharing.
  const auto otherHolder = values;

  testing::internal::CaptureStderr();
  py::array a = arrToPy(values, ArrayTransfer::Move);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NOTE: sharing array (unable to transfer ownership from C++)\n");
  EXPECT_TRUE(a.dtype().is(py::dtype::of<float>()));
  ASSERT_EQ(a.ndim(), 2);
  EXPECT_EQ(a.shape(0), 2);
  EXPECT_EQ(a.shape(1), 3);
  // Strides count bytes: one float takes 4, one tuple of 3 floats takes 12.
  EXPECT_EQ(a.strides(0), 12);
  EXPECT_EQ(a.strides(1), 4);

  // One buffer: a write on the NumPy side shows in the VTK array.
  static_cast<float*>(a.mutable_data())[4] = 7.0f;
  // Flat index 4 is tuple 1, component 1, as 1 * 3 + 1 = 4.
  EXPECT_EQ(otherHolder->GetComponent(1, 1), 7.0);

  // Sharing was asked for this time, so no note is due although otherHolder still exists.
  testing::internal::CaptureStderr();
  arrToPy(values, ArrayTransfer::Share);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ArrToPy, RefusesArraysOtherThanFloatAndDouble) {
  vtkSmartPointer<vtkDataArray> ints = vtkSmartPointer<vtkIntArray>::New();
  EXPECT_EQ(invalidArgument([&] { arrToPy(ints, ArrayTransfer::Share); }),
            "arrToPy passed currently unhandled array type");
}

TEST(NumpyToVtkArray, TakenOverBufferIsReleasedByTheLastOfBothSides) {
  py::array_t<double> a({py::ssize_t{10}, py::ssize_t{3}});
  for (py::ssize_t i = 0; i < 30; i++) a.mutable_data()[i] = static_cast<double>(i);
  const void* buffer = a.data();

  DeleteCounter counter;
  auto field = numpyToVtkArray(a, true);
  counter.watch(field);
  // NumPy gives up its claim, otherwise both sides would free the same buffer.
  EXPECT_FALSE(a.owndata());
  EXPECT_EQ(field->GetVoidPointer(0), buffer);
  EXPECT_EQ(field->GetNumberOfTuples(), 10);
  EXPECT_EQ(field->GetNumberOfComponents(), 3);
  EXPECT_TRUE(vtkDoubleArray::SafeDownCast(field) != nullptr);

  // The NumPy array holds the VTK array (which frees the buffer) until it goes.
  field = nullptr;
  EXPECT_EQ(counter.deleted(), 0);
  EXPECT_EQ(a.data()[29], 29.0);
  // Dropping the last holder destroys the VTK array, and the count of 1 shows that it happens
  // once.
  a = py::array_t<double>();
  EXPECT_EQ(counter.deleted(), 1);
}

TEST(NumpyToVtkArray, ViewingLeavesOwnershipAndOwnershipNeedsAnOwner) {
  py::array_t<float> a(py::ssize_t{6});
  // Without a takeover the view just points into a, so a has to outlive it.
  auto view = numpyToVtkArray(a, false);
  EXPECT_TRUE(a.owndata());
  EXPECT_EQ(view->GetVoidPointer(0), a.data());
  EXPECT_EQ(view->GetNumberOfTuples(), 6);

  // A slice borrows its memory from a, so it has no buffer of its own to hand over.
  py::array slice = a[py::slice(0, 3, 1)];
  EXPECT_EQ(invalidArgument([&] { numpyToVtkArray(slice, true); }),
            "numpy array must own the data to be transferred to Mesh (maybe pass `arr.copy()`)");
}

}  // namespace
}  // namespace zorvane
