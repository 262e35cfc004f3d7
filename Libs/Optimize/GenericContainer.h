#pragma once

#include <itkDataObject.h>
#include <itkObjectFactory.h>

#include <cstddef>
#include <ostream>
#include <vector>

namespace zorvane {

//! A reference-counted, growable array of one domain's per-particle values
//! (positions, cached numbers, tree-node references).
//!
//! Element access past the end grows the array first, with value-initialised entries
//! (zero points, 0.0, empty pairs). Plain data without locks: during an optimisation
//! iteration each thread writes only the containers of its own shapes' domains, and
//! containers grow only outside the parallel loop.
template <class T>
class GenericContainer : public itk::DataObject {
 public:
  using Self = GenericContainer;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using DataType = T;

  itkNewMacro(Self);
  //! The same name for every value type.
  const char* GetNameOfClass() const override { return "ParticleContainer"; }

  //! Entry k; the array first grows to k + 1 entries when it is shorter.
  T& operator[](size_t k) {
    if (k >= m_Array.size()) {
      m_Array.resize(k + 1);
    }
    return m_Array[k];
  }
  T& Get(size_t k) { return (*this)[k]; }

  size_t GetSize() const { return m_Array.size(); }
  size_t size() const { return m_Array.size(); }

 protected:
  GenericContainer() = default;
  ~GenericContainer() override = default;

  void PrintSelf(std::ostream& os, itk::Indent indent) const override {
    Superclass::PrintSelf(os, indent);
    os << indent << "ParticleContainer: " << std::endl;
  }

 private:
  std::vector<T> m_Array;
};

}  // namespace zorvane
