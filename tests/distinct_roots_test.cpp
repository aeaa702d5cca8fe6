/*
 * Checks keepDistinctRoots, which drops poses that fit poorly and merges near copies, on poses set
 * a known relative distance apart. A table of cases names the input indices expected to come out,
 * and one loop compares count, poses and fits against it. A second test offers more distinct poses
 * than the capacity. Both pass in the fit tolerance 1e-9 and the capacity 20.
 */
#include "pose/distinct_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace dorvak_internal;

namespace {

using Pose = std::array<double, 12>;

// A pose of C and t at the given scale, and one a relative distance d from it (along every
// entry, so that |a - b| = d |b|).
Pose base(double scale) {
  Pose p = {0.1, -0.05, 0.02, 0.03, -0.08, 0.06, 1, -2, 6, 0.1, 0.2, -0.3};
  // Only the last six entries are scaled, so a pose at 1e300 or 1e-300 mixes ordinary and extreme
  // magnitudes.
  for (int i = 6; i < 12; ++i) p[i] *= scale;
  return p;
}

Pose away(const Pose& p, double d) {
  Pose q = p;
  for (double& a : q) a *= 1 + d;
  return q;
}

struct Case {
  const char* name;
  std::vector<Pose> poses;
  std::vector<double> fits;
  std::vector<int> kept;  // which of the poses come out, in order
};

std::vector<Case> cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Squares of the scaled entries overflow for big and underflow for tiny, so these cases test the
  // distance at both ends of the double range.
  const Pose a = base(1), big = base(1e300), tiny = base(1e-300);
  return {
      {"fit at the tolerance kept, above it or NaN left out", {a, away(a, 1), away(a, 2), away(a, 3)},
       {1e-9, 1.0000001e-9, nan, 0}, {0, 3}},
      {"copies within 1e-9: the better one in the earlier place", {a, away(a, 5e-10), away(a, 1)},
       {3e-16, 1e-16, 2e-16}, {1, 2}},
      {"copies within 1e-9: a worse later copy left out", {a, away(a, -5e-10)}, {1e-16, 3e-16}, {0}},
      {"roots 2e-9 apart are two", {a, away(a, 2e-9)}, {1e-16, 1e-16}, {0, 1}},
      {"roots 3e-8 apart are two", {a, away(a, 3e-8)}, {1e-16, 1e-16}, {0, 1}},
      {"at 1e300 copies are one, near roots two", {big, away(big, 5e-10), away(big, 2e-9)},
       {1e-16, 1e-16, 1e-16}, {0, 2}},
      {"at 1e-300 copies are one, near roots two", {tiny, away(tiny, 5e-10), away(tiny, 2e-9)},
       {1e-16, 1e-16, 1e-16}, {0, 2}},
  };
}

TEST(KeepDistinctRoots, DropsWhatFitsPoorlyAndMergesCopies) {
  for (const Case& k : cases()) {
    const int n = int(k.poses.size());
    // Room for 8 poses: a longer case needs larger arrays.
    double in[8][12], out[8][12], fit[8];
    for (int i = 0; i < n; ++i) std::copy(k.poses[i].begin(), k.poses[i].end(), in[i]);
    const int count = keepDistinctRoots(in, k.fits.data(), n, 1e-9, 20, out, fit);
    // Stops on a wrong count, since the loop below indexes kept and reads out by it.
    ASSERT_EQ(count, int(k.kept.size())) << k.name;
    for (int j = 0; j < count; ++j) {
      // Exact equality: a merged root is one of its copies unchanged, not an average.
      EXPECT_TRUE(std::equal(out[j], out[j] + 12, in[k.kept[j]])) << k.name << ", kept " << j;
      EXPECT_EQ(fit[j], k.fits[k.kept[j]]) << k.name << ", kept " << j;
    }
  }
}

TEST(KeepDistinctRoots, KeepsAtMostCapacity) {
  double in[28][12], out[20][12], fits[28], fit[20];
  for (int i = 0; i < 28; ++i) {
    // Steps of 1e-3 are far wider than the distance at which copies merge, so only the capacity
    // can cut 28 to 20.
    const Pose p = away(base(1), 1e-3 * i);
    std::copy(p.begin(), p.end(), in[i]);
    fits[i] = 1e-16;
  }
  ASSERT_EQ(keepDistinctRoots(in, fits, 28, 1e-9, 20, out, fit), 20);
  EXPECT_TRUE(std::equal(out[19], out[19] + 12, in[19]));
}

}  // namespace
