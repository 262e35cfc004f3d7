#pragma once

#include <itkDataObject.h>
#include <itkObjectFactory.h>
#include <itkPoint.h>

#include <memory>
#include <vector>

#include "Optimize/GenericContainer.h"
#include "Optimize/Neighborhood/ParticlePointIndexPair.h"

namespace zorvane {

class ParticleDomain;

//! Finds, for one particle, the other particles of the same domain within a radius.
//! This base only stores the domain and its position container: its queries throw
//! ("No algorithm for finding neighbors has been specified.") and its position
//! operations do nothing. The particle system installs one per domain and reports
//! every added and moved particle to it.
//!
//! Queries are const and change nothing; each neighbourhood is queried and updated by
//! the one task that owns its domain's shape.
class ParticleNeighborhood : public itk::DataObject {
 public:
  using Self = ParticleNeighborhood;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using PointType = itk::Point<double, 3>;
  using PointContainerType = GenericContainer<PointType>;
  using DomainType = ParticleDomain;
  using PointVectorType = std::vector<ParticlePointIndexPair>;

  itkNewMacro(Self);
  itkTypeMacro(ParticleNeighborhood, DataObject);

  //! Stores the container (counted) and marks the object modified; nothing when it is
  //! the one already stored.
  virtual void SetPointContainer(PointContainerType* container);
  virtual const PointContainerType* GetPointContainer() const;
  virtual PointContainerType* GetPointContainer();

  //! The particles q of the domain with 0 < distance(p, q) < radius.
  virtual PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, double radius) const;
  //! The same with one weight per neighbour.
  virtual PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                                 double radius) const;
  //! The same with one weight and one distance per neighbour.
  virtual PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                                 std::vector<double>& distances, double radius) const;
  virtual unsigned int FindNeighborhoodPoints(const PointType& p, int idx, double radius,
                                              PointVectorType& result) const;
  //! The query with weights and distances into `result` (replacing its content, keeping
  //! its capacity): the same pairs in the same order as the form that returns them.
  virtual void FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                      std::vector<double>& distances, double radius, PointVectorType& result) const;
  //! The weighted query's neighbours, in its order, appended to `out` as entries of
  //! domain `dom`.
  virtual void AppendNeighbours(const PointType& p, int idx, double radius, unsigned int dom,
                                std::vector<ParticleNeighbour>& out) const;

  virtual void SetDomain(std::shared_ptr<DomainType> domain);
  std::shared_ptr<DomainType> GetDomain() const { return m_Domain; }

  virtual void AddPosition(const PointType& p, unsigned int idx, int threadId = 0);
  virtual void SetPosition(const PointType& p, unsigned int idx, int threadId = 0);
  virtual void RemovePosition(unsigned int idx, int threadId = 0);

 protected:
  ParticleNeighborhood() = default;
  ~ParticleNeighborhood() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

  //! The "No algorithm for finding neighbors has been specified." exception.
  [[noreturn]] void ThrowNoAlgorithm() const;

 private:
  PointContainerType::Pointer m_PointContainer;
  std::shared_ptr<DomainType> m_Domain;
};

}  // namespace zorvane
