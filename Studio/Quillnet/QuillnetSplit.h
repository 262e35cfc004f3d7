#pragma once

// The reproducible split of a project's subjects into the training and the testing part
// of the network steps. The panel's testing view and every step compute it again, so it
// must come out the same on every platform and standard library: the shuffle draws from
// the raw outputs of MT19937 itself, never through a library distribution.

#include <vector>

namespace zorvane {

//! 0 .. n-1 shuffled by a fresh MT19937 seeded with 42: for k = 0 .. n-2, j is drawn
//! uniformly from 0 .. n-1-k (an output masked to the bit width of that bound, drawn
//! again while above it) and positions k and k + j are swapped.
std::vector<int> quillnet_shuffled_indices(int n);

//! The first position of the testing part: (100 - testing_split) x n / 100, truncated.
//! A share outside 0 to 100 is clamped into it and NaN counts as 0, so the cut always
//! lies within the list.
int quillnet_split_cut(int n, double testing_split);

}  // namespace zorvane
