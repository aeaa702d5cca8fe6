#include <pose/dorvak.h>

#include <cstdio>

int main() {
  // Six points (one per column) and their image points; r0 = 0.
  const double X[18] = {-1.2, 0.4, 5.1, 0.9, -0.7, 6.3, 0.3, 1.1, 4.6,
                        -0.5, -1.3, 7.2, 1.4, 0.8, 5.8, -0.1, 0.2, 6.9};
  const double u[12] = {-0.2361, 0.0738, 0.1430, -0.1132, 0.0676, 0.2368,
                        -0.0712, -0.1830, 0.2437, 0.1346, -0.0158, 0.0288};
  double C[60], t[60], v[60], w[60];
  const int n = dorvak(X, u, 0.0, C, t, v, w);
  for (int k = 0; k < n; ++k)
    std::printf("v = (%.4f %.4f %.4f)  C = (%.4f %.4f %.4f)\n", v[3 * k], v[3 * k + 1],
                v[3 * k + 2], C[3 * k], C[3 * k + 1], C[3 * k + 2]);
  return n > 0 ? 0 : 1;
}
