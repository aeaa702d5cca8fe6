#pragma once
// Drawing the estimator's minimal samples: k distinct indices of n correspondences, uniformly,
// from a prefix of the best-scored ones (quality-ordered), or in a band of neighbours in row
// order. mt19937_64 is the same on every platform, so a seed gives the same samples everywhere.
#include <cstdint>
#include <random>
#include <vector>

namespace dorvak_internal {

class SampleDrawer {
 public:
  // rowOrder: the indices sorted by the time (row) of their observation, for band samples;
  // qualityOrder: the indices best-scored first, empty for uniform draws.
  SampleDrawer(int n, int size, std::vector<int> rowOrder, std::vector<int> qualityOrder,
               std::uint64_t seed);

  // Sample `iteration` (1, 2, ...) into idx[0 .. size): uniformly among all points, or among
  // the best-scored prefix that grows with the iteration until it is all of them.
  void draw(int iteration, int* idx);
  // A band sample: the first point as draw() picks it, the others among its neighbours within
  // halfWidth ranks in row order.
  void drawBand(int iteration, int halfWidth, int* idx);

  // The best-scored points that draw `iteration` picks from (its first point, for a band
  // sample): all n for uniform draws.
  int prefix(int iteration) const;

  // The chance that sample `iteration` holds only points of a pose with `inliers` of the n
  // points, for the stop on data no pose explains. Uniform draws and bands that span all n
  // points: C(inliers, size) / C(n, size), exactly. Narrower bands: the same, which is exact
  // when which points are inliers does not depend on their rows (a pose whose few inliers lie
  // in groups further apart than a band makes clean band samples rarer: 12 of 100 points in
  // five groups 21 ranks apart need about 60,000 samples, more than maxIterations). From a
  // best-scored prefix short of all n: as if the scores ranked the inliers last, so that
  // scores never make the search give up sooner.
  double cleanChance(int iteration, int inliers, bool band) const;

  // The rank range [begin, end) of the band of halfWidth around the rank of point k.
  void band(int k, int halfWidth, int& begin, int& end) const;
  const std::vector<int>& rowOrder() const { return rowOrder_; }

 private:
  int pick(int iteration);
  int uniform(int count) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(count)); }

  int n_, size_;
  std::vector<int> rowOrder_, rankOf_, qualityOrder_;
  std::mt19937_64 rng_;
};

// A random subset of at most size of the indices (all of them when there are no more), ascending;
// of fits that should cost the same however many points explain a pose.
std::vector<int> randomSubset(const std::vector<int>& indices, int size, std::mt19937_64& rng);

}  // namespace dorvak_internal
