#include "robust/samplers.h"

#include <algorithm>
#include <cmath>

namespace dorvak_internal {
namespace {

// Quality-ordered draws: the prefix after t samples is the size at which uniform draws from
// all n points would have put t samples inside it, with all n reached after kFullPrefixAt
// samples; (prefix / n)^size = t / kFullPrefixAt.
constexpr double kFullPrefixAt = 20000;

// The chance that k distinct draws from `of` points are all among `among` of them.
double allAmong(int among, int of, int k) {
  double p = 1;
  for (int i = 0; i < k; ++i) p *= among > i ? static_cast<double>(among - i) / (of - i) : 0;
  return p;
}

}  // namespace

SampleDrawer::SampleDrawer(int n, int size, std::vector<int> rowOrder,
                           std::vector<int> qualityOrder, std::uint64_t seed)
    : n_(n), size_(size), rowOrder_(std::move(rowOrder)), qualityOrder_(std::move(qualityOrder)),
      rng_(seed) {
  rankOf_.assign(n, 0);
  for (int r = 0; r < static_cast<int>(rowOrder_.size()); ++r) rankOf_[rowOrder_[r]] = r;
}

int SampleDrawer::prefix(int iteration) const {
  if (qualityOrder_.empty()) return n_;
  const double share = std::pow(std::min(1.0, iteration / kFullPrefixAt), 1.0 / size_);
  return std::min(n_, std::max(2 * size_, static_cast<int>(std::ceil(share * n_))));
}

int SampleDrawer::pick(int iteration) {
  if (qualityOrder_.empty()) return uniform(n_);
  return qualityOrder_[uniform(prefix(iteration))];
}

double SampleDrawer::cleanChance(int iteration, int inliers, bool band) const {
  const int p = prefix(iteration);
  if (p == n_) return allAmong(inliers, n_, size_);
  // The prefix's inliers when the scores put all others first.
  const int ahead = std::max(0, inliers - (n_ - p));
  if (!band) return allAmong(ahead, p, size_);
  return allAmong(ahead, p, 1) * allAmong(inliers - 1, n_ - 1, size_ - 1);
}

void SampleDrawer::draw(int iteration, int* idx) {
  for (int k = 0; k < size_; ++k) {
    do idx[k] = pick(iteration);
    while (std::find(idx, idx + k, idx[k]) != idx + k);
  }
}

void SampleDrawer::band(int k, int halfWidth, int& begin, int& end) const {
  const int r = rankOf_[k];
  begin = std::max(0, r - halfWidth);
  end = std::min(n_, r + halfWidth + 1);
  // A band at either end keeps its width.
  if (begin == 0) end = std::min(n_, 2 * halfWidth + 1);
  if (end == n_) begin = std::max(0, n_ - 2 * halfWidth - 1);
}

void SampleDrawer::drawBand(int iteration, int halfWidth, int* idx) {
  idx[0] = pick(iteration);
  int begin, end;
  band(idx[0], halfWidth, begin, end);
  for (int k = 1; k < size_; ++k) {
    do idx[k] = rowOrder_[begin + uniform(end - begin)];
    while (std::find(idx, idx + k, idx[k]) != idx + k);
  }
}

std::vector<int> randomSubset(const std::vector<int>& indices, int size, std::mt19937_64& rng) {
  if (static_cast<int>(indices.size()) <= size) return indices;
  std::vector<int> subset = indices;
  for (int k = 0; k < size; ++k) {
    const int j = k + static_cast<int>(rng() % (subset.size() - k));
    std::swap(subset[k], subset[j]);
  }
  subset.resize(size);
  std::sort(subset.begin(), subset.end());
  return subset;
}

}  // namespace dorvak_internal
