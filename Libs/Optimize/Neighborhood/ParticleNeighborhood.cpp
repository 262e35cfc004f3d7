/*
 * Forms the base of the neighbour searches: it holds the point container and the domain, throws
 * from the searches that need an algorithm, and adapts between the ways of returning results.
 * AppendNeighbours calls the overload that fills a result, which forwards to the one returning
 * points with weights and distances. A subclass that supplies this last form therefore gets the
 * other two working as well.
 */
#include "Optimize/Neighborhood/ParticleNeighborhood.h"

#include <itkMacro.h>

#include <sstream>

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

ParticleNeighborhood::~ParticleNeighborhood() = default;

void ParticleNeighborhood::SetPointContainer(PointContainerType* container) {
  // Setting the same container again leaves the modification time alone, so nothing that depends
  // on it looks out of date.
  if (m_PointContainer.GetPointer() != container) {
    m_PointContainer = container;
    Modified();
  }
}

const ParticleNeighborhood::PointContainerType* ParticleNeighborhood::GetPointContainer() const {
  return m_PointContainer.GetPointer();
}

ParticleNeighborhood::PointContainerType* ParticleNeighborhood::GetPointContainer() {
  return m_PointContainer.GetPointer();
}

void ParticleNeighborhood::ThrowNoAlgorithm() const {
  std::ostringstream message;
  message << "ITK ERROR: " << GetNameOfClass() << "(" << this
          << "): No algorithm for finding neighbors has been specified.";
  throw itk::ExceptionObject("Libs/Optimize/Neighborhood/ParticleNeighborhood", __LINE__, message.str().c_str(),
                             "unknown");
}

ParticleNeighborhood::PointVectorType ParticleNeighborhood::FindNeighborhoodPoints(const PointType&, int,
                                                                                   double) const {
  // No return follows, so ThrowNoAlgorithm must never come back: running off the end of a function
  // that returns a value is undefined behaviour.
  ThrowNoAlgorithm();
}

ParticleNeighborhood::PointVectorType ParticleNeighborhood::FindNeighborhoodPoints(const PointType&, int,
                                                                                   std::vector<double>&,
                                                                                   double) const {
  ThrowNoAlgorithm();
}

ParticleNeighborhood::PointVectorType ParticleNeighborhood::FindNeighborhoodPoints(const PointType&, int,
                                                                                   std::vector<double>&,
                                                                                   std::vector<double>&,
                                                                                   double) const {
  ThrowNoAlgorithm();
}

unsigned int ParticleNeighborhood::FindNeighborhoodPoints(const PointType&, int, double, PointVectorType&) const {
  ThrowNoAlgorithm();
}

void ParticleNeighborhood::FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                                  std::vector<double>& distances, double radius,
                                                  PointVectorType& result) const {
  // Replaces whatever result held before; it does not append.
  result = FindNeighborhoodPoints(p, idx, weights, distances, radius);
}

// Adds to out without clearing it, so searches of several domains can collect into one list, with
// dom telling the entries apart. The search finishes before the first entry is added, so if it
// throws, out is unchanged.
void ParticleNeighborhood::AppendNeighbours(const PointType& p, int idx, double radius, unsigned int dom,
                                            std::vector<ParticleNeighbour>& out) const {
  std::vector<double> weights;
  std::vector<double> distances;
  PointVectorType found;
  FindNeighborhoodPoints(p, idx, weights, distances, radius, found);
  // The three lists are read in parallel without a check, so a search must give at least one
  // weight and one distance for each point it returns.
  for (size_t j = 0; j < found.size(); ++j) {
    out.push_back({found[j], weights[j], distances[j], dom});
  }
}

// Marks the object modified even when the same domain is set again, unlike SetPointContainer.
void ParticleNeighborhood::SetDomain(std::shared_ptr<DomainType> domain) {
  m_Domain = std::move(domain);
  Modified();
}

// These do nothing because no per-position structure is kept here; a subclass that keeps one has
// to update it in its own versions.
void ParticleNeighborhood::AddPosition(const PointType&, unsigned int, int) {}
void ParticleNeighborhood::SetPosition(const PointType&, unsigned int, int) {}
void ParticleNeighborhood::RemovePosition(unsigned int, int) {}

void ParticleNeighborhood::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
}

}  // namespace zorvane
