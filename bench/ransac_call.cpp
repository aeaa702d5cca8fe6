// ransac_call POINTS FILE CALLS: writes the scene of the large-scene rows of make bench
// (tests/ransac_scene.h, camera turning at 30 deg/frame, 1 px noise, 30 % outliers; seed 77)
// at POINTS points to FILE (int64 n, then r0, X as n x 3 and u as n x 2, float64, point after
// point), then times CALLS dorvakRansac calls on it at the defaults and prints the seconds of
// each, one a line. bench/python_call.py times dorvak.ransac on the same file against it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dorvak/dorvak_ransac.h"
#include "ransac_scene.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ransac_call POINTS FILE CALLS\n");
    return 2;
  }
  ransac_scene::Setting st;
  st.points = std::atoi(argv[1]);
  st.degreesPerFrame = 30;
  st.noisePx = 1;
  st.outlierShare = 0.3;
  const ransac_scene::Scene sc = ransac_scene::makeScene(st, 77);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::perror(argv[2]);
    return 1;
  }
  const std::int64_t n = sc.n();
  const bool written = std::fwrite(&n, sizeof n, 1, f) == 1 &&
                       std::fwrite(&sc.r0, sizeof sc.r0, 1, f) == 1 &&
                       std::fwrite(sc.X.data(), sizeof(double), sc.X.size(), f) == sc.X.size() &&
                       std::fwrite(sc.u.data(), sizeof(double), sc.u.size(), f) == sc.u.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "ransac_call: could not write %s\n", argv[2]);
    return 1;
  }
  const int calls = std::atoi(argv[3]);
  for (int c = 0; c < calls; ++c) {
    const auto t0 = std::chrono::steady_clock::now();
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.9g %zu\n", s, p.inliers.size());
  }
  return 0;
}
