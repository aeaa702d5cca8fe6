#include "minimal/planar/refine_planar_root.h"

#include "minimal/newton.h"

namespace {

// The pivots v1w1, v1w2, v2w1, v2w2, v3w1, v3w2, then the block's columns v3w3, v1, v2, v3,
// w1, w2, w3, 1 (index 6 is the constant).
constexpr int kTerms[14][2] = {{0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {2, 5},
                               {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};

}  // namespace

template <typename T>
bool refinePlanarRoot(const T* c, T* x) {
  return newtonStepOnBlock<T, 8>(c, kTerms, x);
}

template <typename T>
T planarFit(const T* c, const T* x) {
  return blockFit<T, 8>(c, kTerms, x);
}

template bool refinePlanarRoot<double>(const double*, double*);
template double planarFit<double>(const double*, const double*);
