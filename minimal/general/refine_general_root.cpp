#include "minimal/general/refine_general_root.h"

#include "minimal/newton.h"

namespace {

// The pivots v1w1, v1w2, v1w3, v2w1, v2w2, v2w3, then the block's columns v3w1, v3w2, v3w3,
// v1, v2, v3, w1, w2, w3, 1 (index 6 is the constant).
constexpr int kTerms[16][2] = {{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4},
                               {2, 5}, {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};

// The block as a 6 x 16 coefficient matrix over kTerms.
template <typename T>
void generalCoefficients(const T* c, T (&coeffs)[6 * 16]) {
  for (T& a : coeffs) a = T(0);
  for (int e = 0; e < 6; ++e) {
    coeffs[e + 6 * e] = T(1);
    for (int j = 0; j < 10; ++j) coeffs[e + 6 * (6 + j)] = c[10 * e + j];
  }
}

}  // namespace

template <typename T>
bool refineGeneralRoot(const T* c, T* x) {
  T coeffs[6 * 16];
  generalCoefficients(c, coeffs);
  return newtonStep(coeffs, kTerms, 16, x);
}

template <typename T>
T generalFit(const T* c, const T* x) {
  T coeffs[6 * 16];
  generalCoefficients(c, coeffs);
  return relativeResidual(coeffs, kTerms, 16, x);
}

template bool refineGeneralRoot<double>(const double*, double*);
template double generalFit<double>(const double*, const double*);
