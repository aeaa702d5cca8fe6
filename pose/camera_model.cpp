/*
 * Maps normalised points to pixels and back through a lens model, and builds that model from a
 * camera description. A K matrix and coefficients become a DorvakCamera, dorvakCameraProblem
 * judges one, and cameraModel derives the working form without checking again, so the check has to
 * come first. distort is the one forward map: pixel scales its result and undistort inverts it by
 * Newton steps on its Jacobian, so a change to a lens formula must change its derivative too.
 */
#include "pose/camera_model.h"

#include <Eigen/Dense>

#include <cmath>
#include <initializer_list>

namespace dorvak_internal {

// D, when given, is filled on every path, which undistort and pixel rely on. The code after the
// two dispatches is the Classic lens: with k1 = 0.1 and the rest 0, n = (1, 0) has r2 = 1 and
// radial = 1.1, giving (1.1, 0).
Eigen::Vector2d CameraModel::distort(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  if (!distorted) {
    if (D) D->setIdentity();
    return n;
  }
  if (lens == Lens::Standard) return standard(n, D);
  if (lens == Lens::Fisheye) return fisheye(n, D);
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

Eigen::Vector2d CameraModel::standard(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  const double x = n(0), y = n(1), r2 = x * x + y * y;
  const double a = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const double b = 1 + r2 * (k4 + r2 * (k5 + r2 * k6));
  const double radial = a / b;
  const double prismX = s1 + r2 * s2, prismY = s3 + r2 * s4;
  const Eigen::Vector2d e(x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x) + r2 * prismX,
                          y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y + r2 * prismY);
  Eigen::Matrix2d De;
  if (D) {
    // d radial / d r2 by the quotient rule; d r2 / dn = 2 n.
    const double da = k1 + r2 * (2 * k2 + 3 * r2 * k3);
    const double db = k4 + r2 * (2 * k5 + 3 * r2 * k6);
    const double dr = (da - radial * db) / b;
    // r2 prismX is s1 r2 + s2 r2^2, whose derivative s1 + 2 s2 r2 equals prismX + r2 s2.
    const double dpx = prismX + r2 * s2, dpy = prismY + r2 * s4;  // d (r2 prism) / d r2
    De(0, 0) = radial + 2 * x * x * dr + 2 * p1 * y + 6 * p2 * x + 2 * x * dpx;
    De(0, 1) = 2 * x * y * dr + 2 * p1 * x + 2 * p2 * y + 2 * y * dpx;
    De(1, 0) = 2 * x * y * dr + 2 * p1 * x + 2 * p2 * y + 2 * x * dpy;
    De(1, 1) = radial + 2 * y * y * dr + 6 * p1 * y + 2 * p2 * x + 2 * y * dpy;
  }
  if (!tilted) {
    if (D) *D = De;
    return e;
  }
  const Eigen::Vector3d h = tilt * Eigen::Vector3d(e(0), e(1), 1);
  const Eigen::Vector2d d = h.head<2>() / h(2);
  if (D) {
    // Quotient rule for h.head<2>() / h(2), with d standing for the quotient already formed; the
    // chain rule then multiplies by De, the Jacobian before the tilt.
    const Eigen::Matrix2d Dh =
        (tilt.topLeftCorner<2, 2>() - d * tilt.block<1, 2>(2, 0)) / h(2);
    *D = Dh * De;
  }
  return d;
}

Eigen::Vector2d CameraModel::fisheye(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  const double r2 = n.squaredNorm();
  // d = f(r) n; near the axis f = 1 + (k1 - 1/3) r^2 to rounding, and f'(r) / r its limit.
  double f, g = 0;
  // At r = 0 the general branch would divide 0 by 0, and close to it g would be a difference of
  // nearly equal numbers over r^3.
  if (r2 < 1e-16) {
    f = 1 + (k1 - 1.0 / 3) * r2;
    g = 2 * (k1 - 1.0 / 3);
  } else {
    const double r = std::sqrt(r2), theta = std::atan(r), t2 = theta * theta;
    const double thetaD = theta * (1 + t2 * (k1 + t2 * (k2 + t2 * (k3 + t2 * k4))));
    f = thetaD / r;
    if (D) {
      const double dThetaD = 1 + t2 * (3 * k1 + t2 * (5 * k2 + t2 * (7 * k3 + t2 * 9 * k4)));
      // f = thetaD / r gives f' = (thetaD' r - thetaD) / r^2, where thetaD' is dThetaD times d
      // theta / dr = 1 / (1 + r2); the further r in the divisor makes it f' / r.
      g = (dThetaD * r / (1 + r2) - thetaD) / (r2 * r);
    }
  }
  if (D) *D = f * Eigen::Matrix2d::Identity() + g * n * n.transpose();
  return f * n;
}

Eigen::Vector2d CameraModel::pixel(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const {
  const Eigen::Vector2d d = distort(n, D);
  if (D) {
    D->row(0) *= fx;
    D->row(1) *= fy;
  }
  return Eigen::Vector2d(fx * d(0) + cx, fy * d(1) + cy);
}

// n is left alone only when p gives no finite d; after that a false return leaves some iterate in
// it, so callers must test the result before using n.
bool CameraModel::undistort(const Eigen::Vector2d& p, Eigen::Vector2d& n) const {
  const Eigen::Vector2d d((p(0) - cx) / fx, (p(1) - cy) / fy);
  if (!d.allFinite()) return false;
  n = d;
  if (!distorted) return true;
  // A fisheye lens bends rays by about theta -> tan theta: start there.
  if (lens == Lens::Fisheye) {
    const double rd = d.norm();
    // The bound 1.5 keeps tan short of its pole at pi / 2, about 1.571, and the lower one avoids 0
    // / 0. For rd = 1 the start is d scaled by about 1.557.
    if (rd > 1e-8 && rd < 1.5) n = d * (std::tan(rd) / rd);
  }
  // Newton on distort(n) = d from n = d: quadratic once close, a handful of steps for lenses
  // of ordinary strength; the last step below 1e-15 of the point leaves it at rounding.
  Eigen::Matrix2d D;
  for (int k = 0; k < 50; ++k) {
    const Eigen::Vector2d r = distort(n, &D) - d;
    const double det = D.determinant();
    // Written as a negation so that a NaN determinant also ends the search.
    if (!(det > 0)) return false;
    const Eigen::Vector2d step = D.inverse() * r;
    if (!step.allFinite()) return false;
    n -= step;
    if (step.norm() <= 1e-15 * (1 + n.norm())) {
      // D still belongs to the point before the last step, so both the fold test and the residual
      // are taken at the final n.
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

// axis, sign and r0 must be set before the time range is computed, because time() reads them along
// with the focal lengths.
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
  c.k4 = camera.k4;
  c.k5 = camera.k5;
  c.k6 = camera.k6;
  c.s1 = camera.s1;
  c.s2 = camera.s2;
  c.s3 = camera.s3;
  c.s4 = camera.s4;
  c.distorted = c.k1 != 0 || c.k2 != 0 || c.p1 != 0 || c.p2 != 0 || c.k3 != 0;
  c.tilted = camera.tauX != 0 || camera.tauY != 0;
  if (c.tilted) {
    const double cX = std::cos(camera.tauX), sX = std::sin(camera.tauX);
    const double cY = std::cos(camera.tauY), sY = std::sin(camera.tauY);
    Eigen::Matrix3d Rx, Ry, P;
    Rx << 1, 0, 0, 0, cX, sX, 0, -sX, cX;
    Ry << cY, 0, -sY, 0, 1, 0, sY, 0, cY;
    const Eigen::Matrix3d S = Ry * Rx;
    // P cancels the shift the rotation gives the centre: the third column of P S is (0, 0, S(2,
    // 2)), so the tilt leaves the distorted point (0, 0) where it is.
    P << S(2, 2), 0, -S(0, 2), 0, S(2, 2), -S(1, 2), 0, 0, 1;
    c.tilt = P * S;
  }
  // Fisheye is tested first because it uses k4 too, which would otherwise select Standard. It
  // counts as distorted even with zero coefficients, since theta = atan(r) still bends the point.
  if (camera.fisheye) {
    c.lens = CameraModel::Lens::Fisheye;
    c.distorted = true;
  } else if (c.tilted || c.k4 != 0 || c.k5 != 0 || c.k6 != 0 || c.s1 != 0 || c.s2 != 0 ||
             c.s3 != 0 || c.s4 != 0) {
    c.lens = CameraModel::Lens::Standard;
    c.distorted = true;
  }
  c.axis = camera.readout == DorvakReadout::Rows ? 1 : 0;
  c.sign = camera.reversed ? -1 : 1;
  const double principal = c.axis == 0 ? c.cx : c.cy;
  c.r0 = std::isnan(camera.r0) ? principal : camera.r0;
  const int sized = c.axis == 0 ? camera.width : camera.height;
  // Without a line count or image size the principal point is taken as the middle of the frame:
  // 239.5 gives 480 lines. A result of 1 or less leaves the range unbounded.
  const double lines = camera.lines > 0 ? camera.lines : sized > 0 ? sized : 2 * principal + 1;
  if (lines > 1) {
    const double margin = 0.1 * lines;
    // Both coordinates get the same value, so time() finds it on either axis. With 480 lines, r0 =
    // 239.5 and focal length 500, the pixels -48 and 527 give times -0.575 and 0.575, swapped when
    // the readout is reversed.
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
  for (double k : {c.k1, c.k2, c.p1, c.p2, c.k3, c.k4, c.k5, c.k6, c.s1, c.s2, c.s3, c.s4,
                   c.tauX, c.tauY})
    if (!isFinite(k)) return "the distortion coefficients must be finite";
  if (c.fisheye)
    for (double k : {c.p1, c.p2, c.k5, c.k6, c.s1, c.s2, c.s3, c.s4, c.tauX, c.tauY})
      if (k != 0) return "a fisheye camera has the coefficients k1, k2, k3, k4 only";
  if (c.readout != DorvakReadout::Rows && c.readout != DorvakReadout::Columns)
    return "the readout must be rows or columns";
  // NaN passes because cameraModel reads it as a request for the principal point; an infinity does
  // not.
  if (!isFinite(c.r0) && !std::isnan(c.r0)) return "the reference line r0 must be finite";
  if (c.lines < 0) return "lines must be 0 (from the principal point) or positive";
  if (c.width < 0 || c.height < 0 || (c.width == 0) != (c.height == 0))
    return "the image size must be two positive whole numbers (width, height), or 0 0 (unknown)";
  const int sized = c.readout == DorvakReadout::Rows ? c.height : c.width;
  if (c.lines > 0 && sized > 0 && c.lines != sized)
    return "lines disagrees with the image size (its height for rows, its width for columns)";
  if (!std::isnan(c.lineTime) && !(isFinite(c.lineTime) && c.lineTime > 0))
    return "the line time must be positive and finite (seconds per line)";
  return nullptr;
}

namespace {

// K checked and copied into a camera with the distortion coefficients of dist in order, into
// the fields given; InvalidInput and the reason otherwise.
DorvakStatus cameraFromK(const double* K, const double* dist, int distCount,
                         std::initializer_list<double DorvakCamera::*> fields, bool fisheye,
                         DorvakCamera& camera, const char** reason) {
  const auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return DorvakStatus::InvalidInput;
  };
  if (!K) return fail("K is missing");
  for (int i = 0; i < 9; ++i)
    if (!isFinite(K[i])) return fail("K must be finite");
  // Has to precede the triangular test, which would reject the same matrix with a less specific
  // message. K is read row by row, so cx is K[2], and K[6] and K[7] start the last row.
  if (K[2] == 0 && K[5] == 0 && (K[6] != 0 || K[7] != 0))
    return fail("K looks transposed (cx, cy in its last row, as in MATLAB's IntrinsicMatrix): "
                "pass its transpose, fx 0 cx; 0 fy cy; 0 0 1");
  if (K[3] != 0 || K[6] != 0 || K[7] != 0)
    return fail("K must be upper triangular (fx 0 cx; 0 fy cy; 0 0 1)");
  if (K[1] != 0) return fail("K must have zero skew (K(1, 2) = 0)");
  if (K[8] != 1) return fail("K(3, 3) must be 1");
  if (!(K[0] > 0) || !(K[4] > 0)) return fail("K must have positive fx and fy");
  if (distCount > 0 && !dist) return fail("the distortion coefficients are missing");
  for (int i = 0; i < distCount; ++i)
    if (!isFinite(dist[i])) return fail("the distortion coefficients must be finite");
  DorvakCamera c;
  c.fx = K[0];
  c.cx = K[2];
  c.fy = K[4];
  c.cy = K[5];
  c.fisheye = fisheye;
  int k = 0;
  // Coefficients beyond distCount keep the defaults of DorvakCamera: a count of 5 fills k1, k2,
  // p1, p2 and k3 and stops before k4.
  for (double DorvakCamera::*field : fields)
    if (k < distCount) c.*field = dist[k++];
  camera = c;
  if (reason) *reason = nullptr;
  return DorvakStatus::Ok;
}

}  // namespace

DorvakStatus dorvakCameraFromK(const double* K, const double* dist, int distCount,
                               DorvakCamera& camera, const char** reason) {
  if (distCount != 0 && distCount != 4 && distCount != 5 && distCount != 8 && distCount != 12 &&
      distCount != 14) {
    if (reason)
      *reason = "the distortion must have 4, 5, 8, 12 or 14 coefficients (k1, k2, p1, p2[, k3[, "
                "k4, k5, k6[, s1, s2, s3, s4[, tauX, tauY]]]])";
    return DorvakStatus::InvalidInput;
  }
  using C = DorvakCamera;
  return cameraFromK(K, dist, distCount,
                     {&C::k1, &C::k2, &C::p1, &C::p2, &C::k3, &C::k4, &C::k5, &C::k6, &C::s1,
                      &C::s2, &C::s3, &C::s4, &C::tauX, &C::tauY},
                     false, camera, reason);
}

DorvakStatus dorvakFisheyeCameraFromK(const double* K, const double* dist, DorvakCamera& camera,
                                      const char** reason) {
  using C = DorvakCamera;
  // The count is fixed at 4, so a null dist is refused and dist must hold four values.
  return cameraFromK(K, dist, 4, {&C::k1, &C::k2, &C::k3, &C::k4}, true, camera, reason);
}
