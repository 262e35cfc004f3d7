#pragma once

#include <itkObject.h>
#include <itkObjectFactory.h>
#include <itkPoint.h>
#include <vnl/vnl_vector_fixed.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Optimize/Function/VectorFunction.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

//! Moves every particle of every domain downhill on the energy of one vector function
//! by adaptive Gauss-Seidel gradient descent: particles move one after another, each
//! move visible to the next evaluation, and every particle keeps its own time step,
//! which grows by 1.1 after a step that lowers the energy and shrinks by 1.1 after one
//! that does not (down to the iteration's minimum). One iteration runs the shapes in
//! parallel (oneTBB), each task moving only its own shapes' particles through its own
//! clone of the function per domain; results do not depend on the number of threads.
//! Active constraints of a domain enter through an augmented-Lagrangian correction of
//! the step.
//!
//! StopOptimization and AbortProcessing may be called from another thread (or from an
//! iteration observer); the rest runs on the owner's thread.
class GradientDescentOptimizer : public itk::Object {
 public:
  using Self = GradientDescentOptimizer;
  using Superclass = itk::Object;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using PointType = ParticleSystem::PointType;
  using VectorType = vnl_vector_fixed<double, 3>;

  itkNewMacro(Self);
  const char* GetNameOfClass() const override { return "ParticleGradientDescentPositionOptimizer"; }

  itkGetConstMacro(NumberOfIterations, unsigned int);
  itkSetMacro(NumberOfIterations, unsigned int);
  //! Stored; the iteration does not read it (every particle has its own time step).
  itkGetConstMacro(TimeStep, double);
  itkSetMacro(TimeStep, double);
  itkGetConstMacro(MaximumNumberOfIterations, unsigned int);
  itkSetMacro(MaximumNumberOfIterations, unsigned int);
  itkGetConstMacro(Tolerance, double);
  itkSetMacro(Tolerance, double);
  itkGetModifiableObjectMacro(ParticleSystem, ParticleSystem);
  itkSetObjectMacro(ParticleSystem, ParticleSystem);
  itkGetModifiableObjectMacro(GradientFunction, VectorFunction);
  itkSetObjectMacro(GradientFunction, VectorFunction);

  //! Runs iterations until the maximum number is reached, an iteration's largest step
  //! falls below the tolerance, or the stop flag is set. Returns at once after
  //! AbortProcessing. Every start begins with unit time steps; the iteration count
  //! carries on across starts.
  void StartAdaptiveGaussSeidelOptimization();

  //! One time step per particle of every domain, each 1.0.
  void ResetTimeStepVectors();

  //! Adds domain d's constraint correction for particle k at pt to step (both limited
  //! by maxStep, the correction to twice the step's length) and updates the
  //! constraints' multipliers.
  void AugmentedLagrangianConstraints(VectorType& step, const PointType& pt, unsigned int d, double maxStep,
                                      unsigned int k);

  //! Ends the run after the current iteration.
  void StopOptimization() { m_StopOptimization = true; }
  //! Ends the run after the current iteration and makes every later start return at once.
  void AbortProcessing() {
    m_StopOptimization = true;
    m_AbortProcessing = true;
  }
  void SetVerbosity(int verbosity) { m_Verbosity = verbosity; }
  int GetVerbosity() const { return m_Verbosity; }

  //! The minimum time step of iteration it (0-based count of iterations done) of a
  //! run of at most maximum iterations: 1 over the first half, then falling to e^-5.
  static double MinimumTimeStep(unsigned int it, unsigned int maximum);

  //! Each particle's current time step, per domain.
  const std::vector<std::vector<double>>& GetTimeSteps() const { return m_TimeSteps; }

  //! The threads an iteration runs on when its shapes took `seconds` in all last time:
  //! one per 100 microseconds of that work, at least one and at most `available` (all of
  //! them when the work is not known yet, 0).
  static int ThreadsForWork(double seconds, int available);

 protected:
  GradientDescentOptimizer();
  ~GradientDescentOptimizer() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  //! Moves the particles of shape s; returns the largest step taken.
  double UpdateShape(unsigned int s, unsigned int dps, double minimumTimeStep);
  //! Runs one iteration's loop over the shapes (UpdateShape for each, longest first) on
  //! as many threads as their work keeps busy; the largest step is written per shape.
  void UpdateShapes(unsigned int shapes, unsigned int dps, double minimumTimeStep, std::vector<double>& shapeMaxima);

  //! Thread arenas smaller than the process's, made when an iteration first needs one.
  struct SmallArenas;
  std::unique_ptr<SmallArenas> m_SmallArenas;
  //! Per shape, the seconds its last update took (0 before it has run), and the order of
  //! the current iteration's updates. Only the thread counts and the order of the tasks
  //! follow them: the particles come out the same whatever they are.
  std::vector<double> m_ShapeSeconds;
  std::vector<unsigned int> m_ShapeOrder;
  //! Per shape, the thread that last moved its particles (none before it has run), and
  //! the threads of the iteration under way. Which thread moves a shape does not change
  //! its particles either.
  std::vector<std::thread::id> m_ShapeThreads;
  std::vector<std::thread::id> m_NextShapeThreads;

  ParticleSystem::Pointer m_ParticleSystem;
  VectorFunction::Pointer m_GradientFunction;
  std::atomic<bool> m_StopOptimization{false};
  std::atomic<bool> m_AbortProcessing{false};
  unsigned int m_NumberOfIterations = 0;
  unsigned int m_MaximumNumberOfIterations = 0;
  double m_Tolerance = 0.0;
  double m_TimeStep = 1.0;
  std::vector<std::vector<double>> m_TimeSteps;
  int m_Verbosity = 0;
};

}  // namespace zorvane
