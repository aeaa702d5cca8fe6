#pragma once
// The correspondences as the estimator uses them: each observation is a world point, the image
// point it was recorded at, its ray and its line time, the last two apart (with lens distortion
// or a readout along image y they are different numbers).
//
//   X       3xn world points, column-major, any units and origin
//   pixels  2xn observed image points in the camera's pixels, in which errors and the
//           threshold are measured (the calibrated call: u itself)
//   rays    2xn undistorted normalised points (x_n, y_n): the ray (x_n, y_n, 1)
//   times   n offsets of each observation's line from the reference line, in the solver's
//           time unit (the calibrated call: u1 - r0)
//   camera  how a point the motion projects is recorded (pose/camera_model.h)
// A view: it owns nothing, so the buffers it points to must outlive it. ObservationSet builds
// the buffers once at the estimator's entry; with a camera it holds only the observations
// whose pixel has a ray (undistortion converged), and maps their indices back to the caller's
// (through `index`, the caller's index of each given correspondence, where the call left some
// out before; empty: the same).
#include <Eigen/Core>

#include <vector>

#include "pose/camera_model.h"

namespace dorvak_internal {

class StopCheck;

struct Observations {
  const double* X = nullptr;
  const double* pixels = nullptr;
  const double* rays = nullptr;
  const double* times = nullptr;
  int n = 0;
  const CameraModel* camera = nullptr;  // never null in a view built by ObservationSet

  Eigen::Map<const Eigen::Vector3d> point(int k) const {
    return Eigen::Map<const Eigen::Vector3d>(X + 3 * k);
  }
  Eigen::Map<const Eigen::Vector2d> pixel(int k) const {
    return Eigen::Map<const Eigen::Vector2d>(pixels + 2 * k);
  }
  Eigen::Map<const Eigen::Vector2d> ray(int k) const {
    return Eigen::Map<const Eigen::Vector2d>(rays + 2 * k);
  }
  double time(int k) const { return times[k]; }
};

// The observations of a call and what they point to. Not copyable: the view points into it.
class ObservationSet {
 public:
  // The calibrated call: u is 2xn (u1, u2), rays = pixels = u and times u1 - r0; X and u are
  // not copied.
  ObservationSet(const double* X, const double* u, int n, double r0,
                 std::vector<int> index = {});
  // Pixels 2xn through camera: rays by undistortion, times from the observed (distorted)
  // lines. A pixel whose undistortion does not converge is left out. stop (robust/stop_check.h),
  // when given, is asked in blocks of points; once it fires the set is incomplete.
  ObservationSet(const double* X, const double* pixels, int n, const CameraModel& camera,
                 StopCheck* stop = nullptr, const std::vector<int>& index = {});
  ObservationSet(const ObservationSet&) = delete;
  ObservationSet& operator=(const ObservationSet&) = delete;

  const Observations& view() const { return view_; }
  // The caller's index of observation k of the view.
  int original(int k) const { return kept_.empty() ? k : kept_[k]; }
  // Pixels left out here, their undistortion not converging.
  int leftOut() const { return leftOut_; }

 private:
  CameraModel camera_;
  std::vector<double> X_, pixels_, rays_, times_;
  std::vector<int> kept_;
  int leftOut_ = 0;
  Observations view_;
};

}  // namespace dorvak_internal
