#include "minimal/general/refine_general_root.h"

#include "minimal/newton.h"

namespace {

// The pivots v1w1, v1w2, v1w3, v2w1, v2w2, v2w3, then the block's columns v3w1, v3w2, v3w3,
// v1, v2, v3, w1, w2, w3, 1 (index 6 is the constant).
constexpr int kTerms[16][2] = {{0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4},
                               {2, 5}, {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}};

}  // namespace

template <typename T>
bool refineGeneralRoot(const T* c, T* x) {
  return newtonStepOnBlock<T, 10>(c, kTerms, x);
}

template <typename T>
T generalFit(const T* c, const T* x) {
  return blockFit<T, 10>(c, kTerms, x);
}

template bool refineGeneralRoot<double>(const double*, double*);
template double generalFit<double>(const double*, const double*);
