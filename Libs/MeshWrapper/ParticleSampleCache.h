#pragma once

#include <itkPoint.h>

#include <cstddef>
#include <vector>

namespace zorvane {

//! Per particle, the last two values a domain sampled at the particle's position, each
//! with the position it was sampled at. A lookup hits only at exactly the same position,
//! so a hit returns what a fresh sample there would return, and a particle that moves
//! simply misses. Two slots keep the position a particle had before a trial move, so
//! moving it back (a rejected step) hits as well.
//!
//! Not synchronised: one thread at a time per cache, as the domains' per-particle state
//! (the task that owns the domain's shape during optimization).
template <class T>
class ParticleSampleCache {
 public:
  using PointType = itk::Point<double, 3>;

  //! The value stored for particle idx at exactly p, or null. idx < 0 never hits.
  const T* Find(int idx, const PointType& p) const {
    if (idx < 0 || static_cast<size_t>(idx) >= m_Entries.size()) {
      return nullptr;
    }
    const Entry& e = m_Entries[static_cast<size_t>(idx)];
    for (int s = 0; s < 2; ++s) {
      if (e.valid[s] && Same(e.position[s], p)) {
        return &e.value[s];
      }
    }
    return nullptr;
  }

  //! Find, and on a hit keeps that slot from being the next one Store replaces. A caller
  //! that moves a particle away and back again (a trial step and its rejection) finds the
  //! position it came back to however many trial positions were stored in between.
  const T* FindAndKeep(int idx, const PointType& p) {
    if (idx < 0 || static_cast<size_t>(idx) >= m_Entries.size()) {
      return nullptr;
    }
    Entry& e = m_Entries[static_cast<size_t>(idx)];
    for (int s = 0; s < 2; ++s) {
      if (e.valid[s] && Same(e.position[s], p)) {
        e.next = 1 - s;
        return &e.value[s];
      }
    }
    return nullptr;
  }

  //! Stores value for particle idx at p, replacing the slot stored or kept less recently,
  //! and returns the kept copy; nothing (null) for idx < 0.
  const T* Store(int idx, const PointType& p, const T& value) {
    if (idx < 0) {
      return nullptr;
    }
    if (static_cast<size_t>(idx) >= m_Entries.size()) {
      m_Entries.resize(static_cast<size_t>(idx) + 1);
    }
    Entry& e = m_Entries[static_cast<size_t>(idx)];
    const int s = e.next;
    e.position[s] = p;
    e.value[s] = value;
    e.valid[s] = true;
    e.next = 1 - s;
    return &e.value[s];
  }

  void Clear() { m_Entries.clear(); }

 private:
  struct Entry {
    PointType position[2];
    T value[2];
    bool valid[2] = {false, false};
    int next = 0;
  };

  static bool Same(const PointType& a, const PointType& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

  std::vector<Entry> m_Entries;
};

}  // namespace zorvane
