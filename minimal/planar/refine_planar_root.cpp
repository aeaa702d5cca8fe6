/*
 * Applies the shared Newton step and fit to the planar block; each call rebuilds the coefficient
 * matrix, so BlockEquations suits several roots better.
 */
#include "minimal/planar/refine_planar_root.h"

#include "minimal/newton.h"

namespace dorvak_internal {

template <typename T>
bool refinePlanarRoot(const T* c, T* x) {
  return newtonStepOnBlock<T, 8>(c, planarBlockTerms, x);
}

template <typename T>
T planarFit(const T* c, const T* x) {
  return blockFit<T, 8>(c, planarBlockTerms, x);
}

template bool refinePlanarRoot<double>(const double*, double*);
template double planarFit<double>(const double*, const double*);

}  // namespace dorvak_internal
