#pragma once

namespace zorvane {

class ParticleSystem;

//! Aligns the shapes of a particle system to each other by generalized Procrustes
//! analysis, one domain-within-shape at a time: particle k of that domain in every shape
//! is one landmark, taken with only the domain's prefix transform applied. The result
//! replaces each domain's transform (it is not composed with the old one), so a
//! particle's world position stays T(d) * P(d) * p.
//!
//! Runs on the driver's thread between optimizer iterations; the steps each shape takes
//! on its own run in parallel, with the same result as one after another.
class ProcrustesRegistration {
 public:
  //! Aligns domain-within-shape d % dps over all shapes and sets their transforms;
  //! nothing when domain d holds fewer than 10 particles or no whole shape exists.
  void RunRegistration(int d);
  //! RunRegistration(d) for every domain-within-shape, in order.
  void RunRegistration();

  void SetDomainsPerShape(int n) { m_DomainsPerShape = n; }
  int GetDomainsPerShape() const { return m_DomainsPerShape; }
  void SetScaling(bool on) { m_Scaling = on; }
  bool GetScaling() const { return m_Scaling; }
  void SetRotationTranslation(bool on) { m_RotationTranslation = on; }
  bool GetRotationTranslation() const { return m_RotationTranslation; }
  //! The system whose transforms are set; not owned.
  void SetParticleSystem(ParticleSystem* system) { m_ParticleSystem = system; }
  ParticleSystem* GetParticleSystem() const { return m_ParticleSystem; }

 private:
  int m_DomainsPerShape = 1;
  bool m_Scaling = true;
  bool m_RotationTranslation = true;
  ParticleSystem* m_ParticleSystem = nullptr;
};

}  // namespace zorvane
