/*
 * Binds the shared Newton step and residual measure to the same term table, uvBlockTerms, with
 * size 10, so refinement and fit judge the same equations.
 */
#include "minimal/general/refine_general_root.h"

#include "minimal/general/uv_tables.h"
#include "minimal/newton.h"

namespace dorvak_internal {

template <typename T>
bool refineGeneralRoot(const T* c, T* x) {
  return newtonStepOnBlock<T, 10>(c, uvBlockTerms, x);
}

template <typename T>
T generalFit(const T* c, const T* x) {
  return blockFit<T, 10>(c, uvBlockTerms, x);
}

template bool refineGeneralRoot<double>(const double*, double*);
template double generalFit<double>(const double*, const double*);

}  // namespace dorvak_internal
