#include "minimal/planar/refine_planar_root.h"

#include "minimal/newton.h"

namespace {

// The pivots v1w1, v1w2, v2w1, v2w2, v3w1, v3w2, then the block's columns v3w3, v1, v2, v3,
// w1, w2, w3, 1 (index 6 is the constant).
constexpr int kTerms[14][2] = {{0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {2, 5},
                               {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};

// The block as a 6 x 14 coefficient matrix over kTerms.
template <typename T>
void planarCoefficients(const T* c, T (&coeffs)[6 * 14]) {
  for (T& a : coeffs) a = T(0);
  for (int e = 0; e < 6; ++e) {
    coeffs[e + 6 * e] = T(1);
    for (int j = 0; j < 8; ++j) coeffs[e + 6 * (6 + j)] = c[8 * e + j];
  }
}

}  // namespace

template <typename T>
bool refinePlanarRoot(const T* c, T* x) {
  T coeffs[6 * 14];
  planarCoefficients(c, coeffs);
  return newtonStep(coeffs, kTerms, 14, x);
}

template <typename T>
T planarFit(const T* c, const T* x) {
  T coeffs[6 * 14];
  planarCoefficients(c, coeffs);
  return relativeResidual(coeffs, kTerms, 14, x);
}

template bool refinePlanarRoot<double>(const double*, double*);
template double planarFit<double>(const double*, const double*);
