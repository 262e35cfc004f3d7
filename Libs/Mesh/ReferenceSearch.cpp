#include "Mesh/ReferenceSearch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorvane {
namespace reference_search {

namespace {

// Items whose pairs are all measured in the first round besides item 0: those the
// hints rank best, so that a low complete score is known early.
constexpr size_t kFirstRows = 5;

struct Pair {
  size_t i, j;
};

std::vector<Pair> listPairs(size_t n) {
  std::vector<Pair> pairs;
  pairs.reserve(n * (n - 1) / 2);
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++) {
      pairs.push_back({i, j});
    }
  }
  return pairs;
}

}  // namespace

size_t pairNumber(size_t n, size_t i, size_t j) { return i * (2 * n - i - 1) / 2 + (j - i - 1); }

int fromAllPairs(size_t n, const std::vector<double>& distances) {
  if (n < 2) {
    return 0;
  }
  std::vector<double> averages(n, 0.0);
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++, k++) {
      const double share = distances[k] / static_cast<double>(n - 1);
      averages[i] += share;
      averages[j] += share;
    }
  }
  return static_cast<int>(std::min_element(averages.begin(), averages.end()) - averages.begin());
}

Result search(size_t n, const std::vector<double>& hints, const MeasurePairs& measure) {
  Result result;
  if (n < 2) {
    return result;
  }
  const std::vector<Pair> pairs = listPairs(n);
  const size_t count = pairs.size();
  std::vector<double> distances(count, 0.0);
  std::vector<char> known(count, 0);

  auto run = [&](std::vector<size_t> batch) {
    std::sort(batch.begin(), batch.end());
    batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
    batch.erase(std::remove_if(batch.begin(), batch.end(), [&](size_t k) { return known[k] != 0; }), batch.end());
    if (batch.empty()) return;
    measure(batch, distances);
    for (size_t k : batch) known[k] = 1;
    result.measured += batch.size();
    result.rounds++;
  };
  auto pairOf = [&](size_t a, size_t b) { return a < b ? pairNumber(n, a, b) : pairNumber(n, b, a); };
  auto unknownPairsOf = [&](size_t m) {
    std::vector<size_t> rest;
    for (size_t j = 0; j < n; j++) {
      if (j != m && !known[pairOf(m, j)]) rest.push_back(pairOf(m, j));
    }
    return rest;
  };
  // A guess that is not a finite non-negative number counts as 0.
  auto hint = [&](size_t k) {
    const double h = k < hints.size() ? hints[k] : 0.0;
    return std::isfinite(h) && h > 0.0 ? h : 0.0;
  };

  // First round: item 0's pairs (a NaN score of item 0 decides alone, as the first
  // element of a minimum search) and those of the items the hints rank best.
  std::vector<double> hintScores(n, 0.0);
  for (size_t k = 0; k < count; k++) {
    hintScores[pairs[k].i] += hint(k);
    hintScores[pairs[k].j] += hint(k);
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hintScores[a] < hintScores[b]; });
  std::vector<size_t> batch = unknownPairsOf(0);
  for (size_t r = 0; r < std::min(kFirstRows, n); r++) {
    const std::vector<size_t> row = unknownPairsOf(order[r]);
    batch.insert(batch.end(), row.begin(), row.end());
  }

  std::vector<double> scores(n);
  std::vector<size_t> measuredOf(n);
  const double others = static_cast<double>(n - 1);
  while (true) {
    run(batch);

    // Scores from the measured pairs in pair order; a complete one is the full sum.
    std::fill(scores.begin(), scores.end(), 0.0);
    std::fill(measuredOf.begin(), measuredOf.end(), size_t{0});
    for (size_t k = 0; k < count; k++) {
      if (!known[k]) continue;
      if (distances[k] < 0.0) {
        // The bounds need non-negative terms.
        std::vector<size_t> all(count);
        std::iota(all.begin(), all.end(), size_t{0});
        run(all);
        result.index = fromAllPairs(n, distances);
        return result;
      }
      const double share = distances[k] / others;
      scores[pairs[k].i] += share;
      scores[pairs[k].j] += share;
      measuredOf[pairs[k].i]++;
      measuredOf[pairs[k].j]++;
    }
    if (std::isnan(scores[0])) {
      result.index = 0;
      return result;
    }
    // The best complete score (item 0's is complete and not NaN), the first on ties.
    size_t best = 0;
    for (size_t m = 1; m < n; m++) {
      if (measuredOf[m] == n - 1 && scores[m] < scores[best]) best = m;
    }
    // Items that can still win: their partial score is not above the best one.
    std::vector<size_t> open;
    for (size_t m = 0; m < n; m++) {
      if (measuredOf[m] == n - 1) continue;
      const bool out = std::isnan(scores[m]) || scores[m] > scores[best] || (scores[m] == scores[best] && m > best);
      if (!out) open.push_back(m);
    }
    if (open.empty()) {
      result.index = static_cast<int>(best);
      return result;
    }

    // The next round. The hints, scaled to the distances measured so far, guess the
    // pairs not yet measured: an item whose guessed score is below the best one is
    // measured whole; any other gets its pairs with the largest guesses until they are
    // guessed to lift its score above the best one, and at least one.
    double distanceSum = 0.0, hintSum = 0.0;
    for (size_t k = 0; k < count; k++) {
      if (known[k] && std::isfinite(distances[k])) {
        distanceSum += distances[k];
        hintSum += hint(k);
      }
    }
    const double scale = hintSum > 0.0 && std::isfinite(distanceSum / hintSum) ? distanceSum / hintSum : 0.0;
    auto guess = [&](size_t k) { return hint(k) * scale; };

    batch.clear();
    std::vector<char> chosen(count, 0);
    auto choose = [&](size_t k) {
      if (!chosen[k]) {
        chosen[k] = 1;
        batch.push_back(k);
      }
    };
    std::vector<size_t> partly;
    for (size_t m : open) {
      const std::vector<size_t> rest = unknownPairsOf(m);
      double guessed = scores[m];
      for (size_t k : rest) guessed += guess(k) / others;
      if (guessed < scores[best]) {
        for (size_t k : rest) choose(k);
      } else {
        partly.push_back(m);
      }
    }
    for (size_t m : partly) {
      std::vector<size_t> rest = unknownPairsOf(m);
      const double needed = (scores[best] - scores[m]) * others;
      double expected = 0.0;
      bool progress = false;
      for (size_t k : rest) {
        if (chosen[k]) {
          expected += guess(k);
          progress = true;
        }
      }
      rest.erase(std::remove_if(rest.begin(), rest.end(), [&](size_t k) { return chosen[k] != 0; }), rest.end());
      std::sort(rest.begin(), rest.end(), [&](size_t a, size_t b) {
        return guess(a) > guess(b) || (guess(a) == guess(b) && a < b);
      });
      for (size_t k : rest) {
        if (progress && expected > needed) break;
        choose(k);
        expected += guess(k);
        progress = true;
      }
    }
  }
}

}  // namespace reference_search
}  // namespace zorvane
