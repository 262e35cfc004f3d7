#pragma once

#include <set>
#include <string>
#include <vector>

namespace zorvane {

//! Hands out output names that are unique within one run. The first request of a name
//! gets it unchanged; later requests of the same name get 2, 3, ... appended (knee,
//! knee2, knee3), skipping any number whose name was already handed out. Two inputs
//! a/knee.vtk and b/knee.vtk thus never write one file.
//!
//! The result depends on the order of the requests only: work that runs in parallel
//! claims its names in input order (subject order) before its loop, never as tasks
//! finish. Not thread-safe: one thread claims, or the caller locks.
class UniqueNames {
 public:
  //! The first unused of candidate, candidate2, candidate3, ...; marks it used.
  std::string claim(const std::string& candidate);
  bool contains(const std::string& name) const;
  void clear();

 private:
  std::set<std::string> used_;
};

//! The names UniqueNames::claim gives the candidates, claimed in list order.
std::vector<std::string> uniqueNames(const std::vector<std::string>& candidates);

}  // namespace zorvane
