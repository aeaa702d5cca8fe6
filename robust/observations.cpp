#include "robust/observations.h"

namespace dorvak_internal {

ObservationSet::ObservationSet(const double* X, const double* u, int n, double r0)
    : times_(n) {
  camera_.r0 = r0;
  for (int k = 0; k < n; ++k) times_[k] = u[2 * k] - r0;
  view_.X = X;
  view_.pixels = u;
  view_.rays = u;
  view_.times = times_.data();
  view_.n = n;
  view_.camera = &camera_;
}

}  // namespace dorvak_internal
