/*
 * Builds the buffers behind an Observations view, either pointing at the caller's arrays for
 * calibrated input or copying just the pixels that undistort, with their rays and line times.
 */
#include "robust/observations.h"

#include <utility>

#include "robust/stop_check.h"

namespace dorvak_internal {

ObservationSet::ObservationSet(const double* X, const double* u, int n, double r0,
                               std::vector<int> index)
    : camera_(calibratedCamera(r0)), times_(n), kept_(std::move(index)) {
  for (int k = 0; k < n; ++k) times_[k] = u[2 * k] - r0;
  view_.X = X;
  view_.pixels = u;
  view_.rays = u;
  view_.times = times_.data();
  view_.n = n;
  view_.camera = &camera_;
}

ObservationSet::ObservationSet(const double* X, const double* pixels, int n,
                               const CameraModel& camera, StopCheck* stop,
                               const std::vector<int>& index)
    : camera_(camera) {
  for (int k = 0; k < n && !stopsAt(stop, k); ++k) {
    const Eigen::Map<const Eigen::Vector2d> p(pixels + 2 * k);
    Eigen::Vector2d ray;
    if (!camera_.undistort(p, ray)) {
      ++leftOut_;
      continue;
    }
    // Keeps the caller's numbering across gaps: with index {3, 7, 9} and k = 1 left out, kept_ is
    // {3, 9} and original(1) is 9.
    kept_.push_back(index.empty() ? k : index[k]);
    X_.insert(X_.end(), X + 3 * k, X + 3 * k + 3);
    pixels_.insert(pixels_.end(), {p(0), p(1)});
    rays_.insert(rays_.end(), {ray(0), ray(1)});
    times_.push_back(camera_.time(p));
  }
  // Taken only after the loop, since growing the vectors can move their storage.
  view_.X = X_.data();
  view_.pixels = pixels_.data();
  view_.rays = rays_.data();
  view_.times = times_.data();
  view_.n = static_cast<int>(kept_.size());
  view_.camera = &camera_;
}

}  // namespace dorvak_internal
