#pragma once

#include <vnl/vnl_matrix.h>

#include <cstdint>
#include <vector>

#include "Optimize/Observer.h"

namespace zorvane {

class ParticleSystem;

//! The world coordinates of every particle of every shape, kept current through the
//! particle system's events: one column per shape; within a column the rows go domain
//! after domain of the shape and particle after particle, three rows (x, y, z) per
//! particle. The row offsets of a domain come from the particle counts of the first
//! shape's domains, so every shape is taken to carry the first shape's counts.
//!
//! A column is appended when the first domain of a shape is added; rows grow with the
//! added particles; new cells are 0. Register it before the first domain is added.
//!
//! Concurrency: position-set callbacks for particles of different shapes may run at
//! once (they write distinct columns); every growth happens outside the optimizer's
//! parallel loop.
//!
//! Between BeginColumnWrites and FlushColumnWrites the position-set writes go to one
//! array per column instead: the shapes' tasks move their particles in the same order,
//! and written into the rows they would keep taking each other's cache lines. Value
//! reads them from there meanwhile; the matrix itself is brought up to date by the
//! flush, and before any growth.
class LegacyShapeMatrix : public vnl_matrix<double>, public Observer {
 public:
  using Self = LegacyShapeMatrix;
  using Superclass = Observer;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(LegacyShapeMatrix, Observer);

  //! The event must be a ParticleDomainAddEvent (std::bad_cast otherwise); the first
  //! domain of a shape appends a column.
  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! Keeps the values the old and the new size share; new cells are 0.
  virtual void ResizeMatrix(int rows, int cols);
  //! The event must be a ParticlePositionAddEvent: grows the rows as needed and writes
  //! the particle's world position.
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionSetEvent: rewrites the particle's three entries.
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  void PositionRemoveEventCallback(itk::Object*, const itk::EventObject&) override {}

  //! Hooks for the matrices that derive from this one; nothing here.
  virtual void BeforeIteration() {}
  virtual void AfterIteration() {}

  //! Starts writing the position-set updates column by column (flushing first when
  //! already started). Matrices that write their rows otherwise override it to do nothing.
  virtual void BeginColumnWrites();
  //! Copies the column writes into the matrix and writes into it directly again.
  void FlushColumnWrites();
  //! The current value of a cell the position-set updates write: the column write when
  //! one is under way, else the matrix's.
  double Value(uint64_t row, unsigned int column) const {
    return m_ColumnWrites ? m_Columns[column][row] : data_array()[row][column];
  }

  //! Replaces the contents (the recorded particle counts no longer describe them).
  virtual void SetMatrix(const vnl_matrix<double>& m);

  void SetDomainsPerShape(int n) { m_DomainsPerShape = n; }
  int GetDomainsPerShape() const { return m_DomainsPerShape; }

  //! The particle counts of the first shape's domains as their position-add events
  //! reported them, one per domain of a shape; empty after SetMatrix.
  const std::vector<uint64_t>& GetDomainParticleCounts() const { return m_DomainParticleCounts; }

 protected:
  LegacyShapeMatrix();
  ~LegacyShapeMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  //! First row of particle k of domain d, from the first shape's counts.
  static uint64_t RowOf(const ParticleSystem& system, unsigned int d, unsigned int dps, uint64_t k);
  void Write(ParticleSystem& system, unsigned int d, uint64_t k);

  int m_DomainsPerShape = 1;
  std::vector<uint64_t> m_DomainParticleCounts;
  bool m_ColumnWrites = false;
  std::vector<std::vector<double>> m_Columns;
};

}  // namespace zorvane
