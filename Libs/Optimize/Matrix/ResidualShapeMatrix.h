#pragma once

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <cstdint>
#include <vector>

#include "Optimize/Matrix/LegacyShapeMatrix.h"

namespace zorvane {

//! What the regression and mixed-effects shape matrices share: the matrix holds every
//! particle's residual from a model in one explanatory value per shape (an age, a time),
//! the model's prediction is the mean matrix, refitted before every iteration.
//!
//! A position-add event writes the raw world coordinate (the rows it creates have mean
//! 0 until the next fit), a position-set event the world coordinate minus the mean
//! matrix entry; a fit therefore reads the world coordinates as matrix + mean matrix.
//!
//! Rows: with span = 3 × the particle count of the event's domain d, particle k of d is
//! at rows span·(d mod dps) + 3k .. + 2 of column d / dps: every domain is taken to hold
//! the same number of particles.
//!
//! Deferred writes: a run whose correspondence term does not read the matrix switches
//! them on. A moved particle's world position and place are then only noted (per
//! domain, so that the shapes' tasks write nothing shared), and the residual is written
//! from the note before anything changes the mean matrix or the rows, or when the writes
//! are switched off again: the matrix then reads as if every write had happened at once.
//!
//! Concurrency: as for LegacyShapeMatrix; position-set callbacks read the mean matrix,
//! which changes only outside the optimizer's parallel loop.
class ResidualShapeMatrix : public LegacyShapeMatrix {
 public:
  using Self = ResidualShapeMatrix;
  using Superclass = LegacyShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkTypeMacro(ResidualShapeMatrix, LegacyShapeMatrix);

  //! The event must be a ParticleDomainAddEvent: a domain that starts a shape adds a
  //! column to the matrix and the mean matrix and an explanatory 0 when there are fewer
  //! explanatory values than columns.
  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionAddEvent: grows the rows (and the parameters)
  //! to span × dps, then writes the raw world position.
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionSetEvent: writes the residual (or notes it).
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override;

  //! Refits and recomputes the mean matrix every update interval (every call).
  //! Its rows are residuals written through its own notes: no column writes.
  void BeginColumnWrites() override {}
  void BeforeIteration() override;

  void ResizeMatrix(int rows, int cols) override;
  void SetMatrix(const vnl_matrix<double>& m) override;
  //! Resizes the mean matrix, keeping the entries both sizes cover; new cells are 0.
  virtual void ResizeMeanMatrix(int rows, int cols);
  //! Sets every entry of intercept, slope and mean matrix to 0.
  void Initialize() override;

  //! Resizes intercept and slope to n entries, keeping the first ones; new entries are 0.
  void ResizeParameters(int n);
  //! Grows the explanatory vector to the list's length when shorter (new entries 0),
  //! then copies the list into its first entries; it never shrinks.
  void SetExplanatory(const std::vector<double>& values);

  //! Fits the model to every row of matrix + mean matrix.
  virtual void EstimateParameters() = 0;
  //! The mean matrix from the fitted model.
  virtual void UpdateMeanMatrix() = 0;

  //! Switches deferred writes on or off (off by default); switching off writes what is
  //! noted. Call outside the optimizer's parallel loop.
  void SetDeferredWrites(bool on);
  bool GetDeferredWrites() const { return m_Deferred; }
  //! Writes the noted residuals now (the fits and the mean updates start with it).
  void WriteNotedResiduals();

  const vnl_vector<double>& GetIntercept() const { return m_Intercept; }
  const vnl_vector<double>& GetSlope() const { return m_Slope; }
  const vnl_vector<double>& GetExplanatory() const { return m_Expl; }
  const vnl_matrix<double>& GetMeanMatrix() const { return m_MeanMatrix; }

 protected:
  ResidualShapeMatrix();
  ~ResidualShapeMatrix() override;

  vnl_vector<double> m_Intercept;
  vnl_vector<double> m_Slope;
  vnl_vector<double> m_Expl;
  vnl_matrix<double> m_MeanMatrix;

 private:
  //! A moved particle's world position and the place of its residual.
  struct Note {
    uint64_t particle;
    uint64_t row;
    unsigned int column;
    double world[3];
  };

  int m_UpdateCounter = 0;
  int m_RegressionInterval = 1;
  bool m_Deferred = false;
  //! Per domain (sized as domains are added), the notes in the order taken, and per
  //! particle the position of its note in that list (or -1): a later move replaces it.
  std::vector<std::vector<Note>> m_Notes;
  std::vector<std::vector<int64_t>> m_NoteOf;
};

}  // namespace zorvane
