// One pose from 100 correspondences, 20 of them wrong (calibrated image coordinates).
#include <dorvak/dorvak_ransac.h>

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
  std::printf("%s: %zu inliers, %d samples, rms %.1e, C = (%.1e %.1e %.1e)\n",
              dorvakStatusText(pose.status), pose.inliers.size(), pose.iterations, pose.rms,
              pose.C[0], pose.C[1], pose.C[2]);
  return pose.ok ? 0 : 1;
}
