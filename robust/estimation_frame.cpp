/*
 * Scales the world points in two power-of-two steps, by their largest magnitude and then by their
 * RMS, and keeps the centre and combined scale with which toFrame() and fromFrame() carry poses in
 * and out.
 */
#include "robust/estimation_frame.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace dorvak_internal {

namespace {

// 2^-e with 2^(e-1) <= a < 2^e: multiplying by it is exact and brings a into [1/2, 1).
double inversePowerOfTwo(double a) {
  int e = 0;
  // For a = 1000, e is 10 and the result 2^-10, which brings a to about 0.977.
  std::frexp(a, &e);
  return std::ldexp(1.0, -e);
}

bool centres(DorvakMotion model, DorvakMotionOrder order) {
  return model == DorvakMotion::CameraCentred ||
         (model == DorvakMotion::Linearised && order != DorvakMotionOrder::Accelerating);
}

}  // namespace

EstimationFrame estimationFrame(const double* X, int n, DorvakMotion model,
                                DorvakMotionOrder order) {
  EstimationFrame f;
  f.X.assign(X, X + 3 * static_cast<long long>(n));
  double largest = 0;
  for (double x : f.X) largest = std::max(largest, std::abs(x));
  // Points all at the origin have no size to scale by: the frame keeps centre 0 and scale 1.
  if (!(largest > 0) || !std::isfinite(largest)) return f;
  // First into [-1, 1], so that neither the mean nor the squares below can overflow.
  const double p = inversePowerOfTwo(largest);
  Eigen::Map<Eigen::Matrix3Xd> P(f.X.data(), 3, n);
  P *= p;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  if (centres(model, order)) {
    mean = P.rowwise().sum() / n;
    P.colwise() -= mean;
  }
  const double rms = std::sqrt(P.squaredNorm() / n);
  // An rms of 0.3 gives q = 2. Coincident points can leave rms 0 after centring, and q = 1 then
  // keeps the scale at p.
  const double q = rms > 0 && std::isfinite(rms) ? inversePowerOfTwo(rms) : 1.0;
  P *= q;
  // The mean was taken after the first scaling only, so p alone returns it to world units.
  f.centre = mean / p;
  f.scale = p * q;
  return f;
}

Motion toFrame(const Motion& m, const EstimationFrame& f) {
  Motion r = m;
  const Eigen::Vector3d Rc = m.R * (f.scale * f.centre);  // in frame units
  r.C = f.scale * m.C + Rc;
  r.t = f.scale * m.t;
  if (m.model == DorvakMotion::Linearised) r.t += m.w.cross(Rc);
  return r;
}

Motion fromFrame(const Motion& m, const EstimationFrame& f) {
  Motion r = m;
  const Eigen::Vector3d Rc = m.R * f.centre;
  r.C = m.C / f.scale - Rc;
  r.t = m.t / f.scale;
  // Rc is in world units here, so it comes off after t is unscaled.
  if (m.model == DorvakMotion::Linearised) r.t -= m.w.cross(Rc);
  return r;
}

}  // namespace dorvak_internal
