#pragma once

// The routes by which bulk data crosses between NumPy and the libraries: NumPy arrays
// become ITK images or VTK data arrays, VTK data arrays become NumPy arrays, and an
// image's voxels are viewed as a NumPy array. No routine copies data unless stated.
//
// Memory that changes hands is always released by the allocator's own partner: NumPy's
// default allocator is malloc-based, so a buffer taken over from NumPy is released
// with std::free. Every array that views memory owned by a library object holds that
// object (through a capsule as the array's base), so the array stays valid after the
// image, mesh or field that produced it is gone.

#include <pybind11/numpy.h>
#include <vtkSmartPointer.h>

#include "Image/Image.h"

class vtkDataArray;

namespace zorvane {
namespace python {

//! The ITK image an Image holds.
using ItkImagePtr = itk::SmartPointer<Image::ImageType>;

//! How arrToPy hands a VTK array's buffer to NumPy.
enum class ArrayTransfer {
  //! The NumPy array views the buffer and keeps the VTK array alive.
  Share,
  //! As Share; the VTK array is expected to have no other holder than the caller,
  //! otherwise a note says that the buffer stays shared.
  Move
};

//! Throws std::invalid_argument unless the array is C-contiguous and densely packed
//! (NumPy flags an array C-contiguous even when an axis of extent 1 has any stride).
void verifyDensePacking(const pybind11::array& array);

//! Throws the conversion's own message unless the array has three dimensions.
void requireImageArrayRank(const pybind11::array& array);

//! A float32 array of shape (z, y, x) as an ITK image of size (x, y, z) at the origin
//! with unit spacing. A buffer from NumPy's default allocator is taken over without a
//! copy: the array stops owning it and keeps the new owner alive through its base. A
//! buffer from any other allocator is copied and the array is left as it was. An array
//! without elements is refused.
ItkImagePtr numpyToImage(pybind11::array& array);

//! A float32 or float64 array of one or two dimensions as a vtkFloatArray or
//! vtkDoubleArray (shape[0] tuples, shape[1] or 1 components). Without takeOwnership
//! the VTK array views the buffer and is valid only while the NumPy array lives; with
//! it, the VTK array owns the buffer (taken over as by numpyToImage, or copied).
vtkSmartPointer<vtkDataArray> numpyToVtkArray(pybind11::array& array, bool takeOwnership);

//! A NumPy view of a vtkFloatArray or vtkDoubleArray (one dimension for one
//! component, else (tuples, components)); the view keeps the VTK array alive. Taken as
//! a plain pointer, so that passing the caller's smart pointer (of any array type)
//! adds no reference: with Move, that pointer is expected to be the only holder.
pybind11::array arrToPy(vtkDataArray* array, ArrayTransfer transfer);

//! The voxels of an image as float32, shape (z, y, x) in C order, or with forViewing
//! shape (x, y, z) in Fortran order over the same memory. Without copy the array views
//! the voxel buffer the image holds now (and keeps it alive); with copy it owns a copy.
pybind11::array imageToArray(const Image& image, bool copy, bool forViewing);

//! A new array holding a copy of the first three values (a point, vector, index or size).
template <typename T, typename Values>
pybind11::array_t<T> copyToArray3(const Values& values) {
  pybind11::array_t<T> result(3);
  auto out = result.template mutable_unchecked<1>();
  for (pybind11::ssize_t i = 0; i < 3; i++) out(i) = static_cast<T>(values[i]);
  return result;
}

}  // namespace python
}  // namespace zorvane
