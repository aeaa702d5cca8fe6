// Solves one rolling-shutter pose from six correspondences (calibrated image coordinates).
#include <dorvak/dorvak.h>

#include <cstdio>

int main() {
  const double X[18] = {1.7585,  0.8036,  6.5919, 0.2479,  1.2671,  7.6337,   // point 0, 1
                        1.4427,  -1.4874, 4.0381, -1.1476, -0.0448, 4.4481,   // point 2, 3
                        0.5729,  -1.3691, 4.4265, -1.0577, 1.3463,  5.6356};  // point 4, 5
  // Two values per point, in the order of X: point 1 is X[3..5] and u[2..3], here (-0.007934,
  // 0.081193).
  const double u[12] = {0.237310,  0.056516,  -0.007934, 0.081193, 0.305191, -0.452709,
                        -0.346402, -0.152226, 0.073741,  -0.401126, -0.265858, 0.108227};
  // Room for 20 candidates of three values each; candidate k fills elements 3k to 3k + 2 of each
  // array.
  double C[60], t[60], v[60], w[60];
  const int n = dorvak(X, u, /*r0=*/0.0, C, t, v, w);
  for (int k = 0; k < n; ++k)
    std::printf("v = (%8.4f %8.4f %8.4f)  w = (%8.4f %8.4f %8.4f)  C = (%8.4f %8.4f %8.4f)\n",
                v[3 * k], v[3 * k + 1], v[3 * k + 2], w[3 * k], w[3 * k + 1], w[3 * k + 2],
                C[3 * k], C[3 * k + 1], C[3 * k + 2]);
  // Without a candidate the loop prints nothing and the exit code is 1.
  return n > 0 ? 0 : 1;
}
