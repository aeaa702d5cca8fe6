#include "pose/camera_model.h"

#include <Eigen/Dense>

#include <cmath>

namespace dorvak_internal {

Eigen::Vector2d CameraModel::distort(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  if (!distorted) {
    if (D) D->setIdentity();
    return n;
  }
  const double x = n(0), y = n(1), r2 = x * x + y * y;
  const double radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const Eigen::Vector2d d(x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x),
                          y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y);
  if (D) {
    // d radial / d r2, and d r2 / dn = 2 n.
    const double dr = k1 + r2 * (2 * k2 + 3 * r2 * k3);
    (*D)(0, 0) = radial + 2 * x * x * dr + 2 * p1 * y + 6 * p2 * x;
    (*D)(0, 1) = 2 * x * y * dr + 2 * p1 * x + 2 * p2 * y;
    (*D)(1, 0) = 2 * x * y * dr + 2 * p1 * x + 2 * p2 * y;
    (*D)(1, 1) = radial + 2 * y * y * dr + 6 * p1 * y + 2 * p2 * x;
  }
  return d;
}

Eigen::Vector2d CameraModel::pixel(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  const Eigen::Vector2d d = distort(n, D);
  if (D) {
    D->row(0) *= fx;
    D->row(1) *= fy;
  }
  return Eigen::Vector2d(fx * d(0) + cx, fy * d(1) + cy);
}

bool CameraModel::undistort(const Eigen::Vector2d& p, Eigen::Vector2d& n) const {
  const Eigen::Vector2d d((p(0) - cx) / fx, (p(1) - cy) / fy);
  if (!d.allFinite()) return false;
  n = d;
  if (!distorted) return true;
  // Newton on distort(n) = d from n = d: quadratic once close, a handful of steps for lenses
  // of ordinary strength; the last step below 1e-15 of the point leaves it at rounding.
  Eigen::Matrix2d D;
  for (int k = 0; k < 50; ++k) {
    const Eigen::Vector2d r = distort(n, &D) - d;
    const double det = D.determinant();
    if (!(det > 0)) return false;
    const Eigen::Vector2d step = D.inverse() * r;
    if (!step.allFinite()) return false;
    n -= step;
    if (step.norm() <= 1e-15 * (1 + n.norm())) {
      distort(n, &D);
      return D.determinant() > 0 && (distort(n) - d).norm() <= 1e-13 * (1 + d.norm());
    }
  }
  return false;
}

CameraModel calibratedCamera(double r0) {
  CameraModel c;
  c.r0 = r0;
  return c;
}

CameraModel cameraModel(const DorvakCamera& camera) {
  CameraModel c;
  c.fx = camera.fx;
  c.fy = camera.fy;
  c.cx = camera.cx;
  c.cy = camera.cy;
  c.k1 = camera.k1;
  c.k2 = camera.k2;
  c.p1 = camera.p1;
  c.p2 = camera.p2;
  c.k3 = camera.k3;
  c.distorted = c.k1 != 0 || c.k2 != 0 || c.p1 != 0 || c.p2 != 0 || c.k3 != 0;
  c.axis = camera.readout == DorvakReadout::Rows ? 1 : 0;
  c.sign = camera.reversed ? -1 : 1;
  const double principal = c.axis == 0 ? c.cx : c.cy;
  c.r0 = std::isnan(camera.r0) ? principal : camera.r0;
  const double lines = camera.lines > 0 ? camera.lines : 2 * principal + 1;
  if (lines > 1) {
    const double margin = 0.1 * lines;
    const double a = c.time(Eigen::Vector2d::Constant(-margin));
    const double b = c.time(Eigen::Vector2d::Constant(lines - 1 + margin));
    c.lo = std::min(a, b);
    c.hi = std::max(a, b);
  }
  return c;
}

}  // namespace dorvak_internal

namespace {

bool isFinite(double x) { return std::isfinite(x); }

}  // namespace

const char* dorvakCameraProblem(const DorvakCamera& c) {
  if (!isFinite(c.fx) || !isFinite(c.fy) || !isFinite(c.cx) || !isFinite(c.cy))
    return "the intrinsics must be finite";
  if (!(c.fx > 0) || !(c.fy > 0)) return "fx and fy must be positive";
  for (double k : {c.k1, c.k2, c.p1, c.p2, c.k3})
    if (!isFinite(k)) return "the distortion coefficients must be finite";
  if (c.readout != DorvakReadout::Rows && c.readout != DorvakReadout::Columns)
    return "the readout must be rows or columns";
  if (!isFinite(c.r0) && !std::isnan(c.r0)) return "the reference line r0 must be finite";
  if (c.lines < 0) return "lines must be 0 (from the principal point) or positive";
  return nullptr;
}

DorvakStatus dorvakCameraFromK(const double* K, const double* dist, int distCount,
                               DorvakCamera& camera, const char** reason) {
  const auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return DorvakStatus::InvalidInput;
  };
  if (!K) return fail("K is missing");
  for (int i = 0; i < 9; ++i)
    if (!isFinite(K[i])) return fail("K must be finite");
  if (K[3] != 0 || K[6] != 0 || K[7] != 0)
    return fail("K must be upper triangular (fx 0 cx; 0 fy cy; 0 0 1)");
  if (K[1] != 0) return fail("K must have zero skew (K(1, 2) = 0)");
  if (K[8] != 1) return fail("K(3, 3) must be 1");
  if (!(K[0] > 0) || !(K[4] > 0)) return fail("K must have positive fx and fy");
  if (distCount != 0 && distCount != 4 && distCount != 5)
    return fail("the distortion must have 4 or 5 coefficients (k1, k2, p1, p2[, k3])");
  if (distCount > 0 && !dist) return fail("the distortion coefficients are missing");
  for (int i = 0; i < distCount; ++i)
    if (!isFinite(dist[i])) return fail("the distortion coefficients must be finite");
  DorvakCamera c;
  c.fx = K[0];
  c.cx = K[2];
  c.fy = K[4];
  c.cy = K[5];
  if (distCount >= 4) c.k1 = dist[0], c.k2 = dist[1], c.p1 = dist[2], c.p2 = dist[3];
  if (distCount == 5) c.k3 = dist[4];
  camera = c;
  if (reason) *reason = nullptr;
  return DorvakStatus::Ok;
}
