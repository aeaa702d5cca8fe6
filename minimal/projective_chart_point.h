#pragma once
// fromProjectiveChart: the affine point of a projective chart, p = H (1, y), out = p[1..3] / p[0].
// Both minimal solvers move their unknowns into a fixed chart so that no root lies near
// infinity; this maps a root back. H: a 4x4 matrix, row-major. Returns false (out then
// unspecified) when p[0] is 0 or a coordinate is not finite.
#include <cmath>

namespace dorvak_internal {

template <typename T, typename E>
bool fromProjectiveChart(const E (&H)[4][4], const T* y, T* out) {
  T p[4];
  for (int i = 0; i < 4; ++i) p[i] = T(H[i][0]) + T(H[i][1]) * y[0] + T(H[i][2]) * y[1] + T(H[i][3]) * y[2];
  if (p[0] == T(0)) return false;
  for (int i = 0; i < 3; ++i) {
    out[i] = p[i + 1] / p[0];
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace dorvak_internal
