#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace zorvane {

//! The choice of a reference among n items from their pair distances: item m scores the
//! sum, in pair order, of d_k / (n - 1) over the pairs k it belongs to, and the item with
//! the smallest score wins, the first on ties. Pair k is the k-th of the pairs (i, j),
//! i < j, listed by i, then by j.
namespace reference_search {

//! Number of the pair (i, j), i < j < n.
size_t pairNumber(size_t n, size_t i, size_t j);

//! The winner from every pair's distance (n(n - 1)/2 of them): the scores summed in pair
//! order and the first smallest taken, NaN never winning unless it is item 0's score.
//! 0 for fewer than two items.
int fromAllPairs(size_t n, const std::vector<double>& distances);

//! Measures the pairs whose numbers are listed, writing distances[k] for each k listed
//! and no other entry.
using MeasurePairs = std::function<void(const std::vector<size_t>& pairs, std::vector<double>& distances)>;

struct Result {
  int index = 0;        //!< the same as fromAllPairs on every pair's distance
  size_t measured = 0;  //!< pairs measured
  size_t rounds = 0;    //!< calls of the measuring function
};

//! The same winner as fromAllPairs, measuring only the pairs that can change it.
//!
//! A partial sum of non-negative terms in pair order (the terms not yet measured left
//! out) never exceeds the full sum, also in floating point, so an item whose partial
//! score already exceeds a complete score (or equals it and has the higher index)
//! cannot win, and a pair whose two items are both excluded is never measured. The
//! winner's score is a complete sum in pair order, as fromAllPairs computes it.
//!
//! `hints` (one per pair, any values) guess the distances; they only choose which
//! pairs are measured first, never the result. The pairs are measured in rounds, each
//! chosen from the distances of the rounds before, so the pairs measured and the result
//! do not depend on how `measure` schedules its work. A negative distance (which no
//! distance is) makes it measure every pair and return fromAllPairs.
Result search(size_t n, const std::vector<double>& hints, const MeasurePairs& measure);

}  // namespace reference_search
}  // namespace zorvane
