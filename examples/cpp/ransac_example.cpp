// One pose from 100 correspondences, 20 of them wrong (calibrated image coordinates).
#include <dorvak/dorvak_ransac.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

int main() {
  // Points 4-10 units before a camera at the origin, looking along +z; the first 20 image
  // points are random, as wrong matches are.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> side(-2, 2), depth(4, 10), wrong(-0.5, 0.5);
  const int n = 100;
  std::vector<double> X(3 * n), u(2 * n);
  for (int k = 0; k < n; ++k) {
    double* x = &X[3 * k];
    x[0] = side(rng), x[1] = side(rng), x[2] = depth(rng);
    u[2 * k] = k < 20 ? wrong(rng) : x[0] / x[2];
    u[2 * k + 1] = k < 20 ? wrong(rng) : x[1] / x[2];
  }
  DorvakRansacOptions options;
  options.threshold = 1e-3;  // 1 px at a focal length of 1000 px
  const DorvakPose pose = dorvakRansac(X.data(), u.data(), n, /*r0=*/0.0, options);
  // The noise-free pose is exact to rounding: r rounds C to 1e-9 (+ 0.0 turns -0 into 0).
  const auto r = [](double x) { return std::round(x * 1e9) / 1e9 + 0.0; };
  std::printf("%s: %zu inliers, %d samples, rms %s 1e-12, C = (%g %g %g)\n",
              dorvakStatusText(pose.status), pose.inliers.size(), pose.iterations,
              pose.rms < 1e-12 ? "<" : ">=", r(pose.C[0]), r(pose.C[1]), r(pose.C[2]));
  return pose.ok ? 0 : 1;
}
