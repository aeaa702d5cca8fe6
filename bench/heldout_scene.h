#pragma once
// The pieces of the held-out scene generators (heldout_eval, heldout_motion), drawn apart from
// the other evaluations' scenes: a real camera and lens, a camera path over one frame and the
// pixel at which the rolling-shutter sensor records a point on it. Units: pixels and lines;
// rotations world to camera. record() returns false where no pixel is recorded.
#include <dorvak/dorvak_camera.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace heldout {

using Vec2 = Eigen::Vector2d;
using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;
using Rng = std::mt19937_64;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

inline double uniform(Rng& rng, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(rng);
}
inline int pick(Rng& rng, int count) { return std::uniform_int_distribution<int>(0, count - 1)(rng); }
inline Vec3 unitVector(Rng& rng) {
  std::normal_distribution<double> g;
  Vec3 a(g(rng), g(rng), g(rng));
  return a.normalized();
}
inline Mat3 rotation(const Vec3& axisAngle) {
  const double a = axisAngle.norm();
  if (a == 0) return Mat3::Identity();
  return Eigen::AngleAxisd(a, axisAngle / a).toRotationMatrix();
}
inline double angleDeg(const Mat3& A, const Mat3& B) {
  return Eigen::AngleAxisd(A * B.transpose()).angle() / kDeg;
}

// Camera and lens.

// The largest r^2 of the rays kept: where the radial map grows at least half as fast as the
// identity (1 + 3 k1 r^2 + 5 k2 r^4 >= 0.5), well inside the fold of a barrel lens; 4 at most.
inline double raysKept(const DorvakCamera& c) {
  for (double r2 = 0; r2 <= 4; r2 += 1e-3)
    if (1 + 3 * c.k1 * r2 + 5 * c.k2 * r2 * r2 < 0.5) return r2;
  return 4;
}

struct Lens {
  DorvakCamera camera;
  int width = 0, height = 0;  // pixels
  double maxR2 = 0;           // the rays kept: well inside the fold of the radial distortion
  bool rows() const { return camera.readout == DorvakReadout::Rows; }
  int lines() const { return camera.lines; }

  Vec2 distort(const Vec2& n) const {
    const DorvakCamera& c = camera;
    const double x = n.x(), y = n.y(), r2 = x * x + y * y;
    const double radial = 1 + r2 * (c.k1 + r2 * (c.k2 + r2 * c.k3));
    return {x * radial + 2 * c.p1 * x * y + c.p2 * (r2 + 2 * x * x),
            y * radial + c.p1 * (r2 + 2 * y * y) + 2 * c.p2 * x * y};
  }
  Vec2 pixel(const Vec2& n) const {
    const Vec2 d = distort(n);
    return {camera.fx * d.x() + camera.cx, camera.fy * d.y() + camera.cy};
  }
  // The ray (n, 1) of a pixel at time 0, or false outside the rays kept.
  bool ray(const Vec2& p, Vec3& out) const {
    const Vec2 d((p.x() - camera.cx) / camera.fx, (p.y() - camera.cy) / camera.fy);
    Vec2 n = d;
    for (int k = 0; k < 200; ++k) {
      const Vec2 e = distort(n) - d;
      if (e.norm() < 1e-13) break;
      // Fixed-point step on the radial factor; ordinary lenses converge in a few.
      const double r2 = n.squaredNorm();
      const double radial = 1 + r2 * (camera.k1 + r2 * (camera.k2 + r2 * camera.k3));
      n -= e / radial;
    }
    if ((distort(n) - d).norm() > 1e-10 || n.squaredNorm() > maxR2) return false;
    out = Vec3(n.x(), n.y(), 1);
    return true;
  }
  bool inImage(const Vec2& p) const {
    return p.x() >= 0 && p.x() < width && p.y() >= 0 && p.y() < height;
  }
};

// The camera's path over the frame; s is the time in lines from the reference line.
//   R(s) = exp([w s + a s^2 / 2]x) R0 (world to camera), centre c(s) = c0 + s vel
// With a = 0 this is the estimator's camera-centred model with C = -R0 c0, t = -R0 vel.

struct Path {
  Mat3 R0 = Mat3::Identity();
  Vec3 c0 = Vec3::Zero(), w = Vec3::Zero(), a = Vec3::Zero(), vel = Vec3::Zero();
  Vec3 camera(double s, const Vec3& X) const {
    return rotation(w * s + a * (0.5 * s * s)) * (R0 * (X - c0 - vel * s));
  }
};

// The pixel at which the sensor records X: the root of line(pixel(l)) = l within the lines
// (a tenth more on either side), the first one the sensor reaches; false for none, for one
// outside the image, and where the point is behind the camera or beyond the rays kept at any
// time before that root (another root may hide there). Any path with camera(s, X), the point
// X in the camera's frame at time s.
template <class AnyPath>
bool record(const Lens& lens, const AnyPath& path, const Vec3& X, Vec2& out) {
  const DorvakCamera& c = lens.camera;
  const double L = lens.lines(), sign = c.reversed ? -1 : 1;
  auto at = [&](double l, Vec2& p) {
    const Vec3 x = path.camera(sign * (l - c.r0), X);
    if (!(x.z() > 1e-9 * x.norm())) return false;
    const Vec2 n(x.x() / x.z(), x.y() / x.z());
    if (n.squaredNorm() > lens.maxR2) return false;
    p = lens.pixel(n);
    return true;
  };
  auto g = [&](double l, double& value) {
    Vec2 p;
    if (!at(l, p)) return false;
    value = (lens.rows() ? p.y() : p.x()) - l;
    return true;
  };
  constexpr int steps = 384;
  const double first = c.reversed ? 1.1 * L : -0.1 * L, step = sign * 1.2 * L / steps;
  double l0 = first, g0 = 0;
  if (!g(l0, g0)) return false;
  for (int k = 1; k <= steps; ++k) {
    const double l1 = first + k * step;
    double g1 = 0;
    if (!g(l1, g1)) return false;
    if (g0 == 0 || (g0 < 0) != (g1 < 0)) {
      double a = l0, b = l1, ga = g0;
      for (int it = 0; it < 100 && std::abs(b - a) > 1e-11 * L; ++it) {
        const double m = 0.5 * (a + b);
        double gm = 0;
        if (!g(m, gm)) return false;
        if ((gm < 0) == (ga < 0) && gm != 0) {
          a = m, ga = gm;
        } else {
          b = m;
        }
      }
      Vec2 p;
      if (!at(0.5 * (a + b), p)) return false;
      out = p;
      return lens.inImage(p);
    }
    l0 = l1, g0 = g1;
  }
  return false;
}

inline Mat3 lookAt(const Vec3& from, const Vec3& to, double roll) {
  const Vec3 f = (to - from).normalized();
  const Vec3 right = f.cross(Vec3::UnitZ()).normalized();
  const Vec3 down = f.cross(right);
  Mat3 R;
  R.row(0) = right, R.row(1) = down, R.row(2) = f;
  return rotation(Vec3(0, 0, roll)) * R;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

}  // namespace heldout
