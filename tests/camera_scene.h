#pragma once
// Scenes of a real camera's pixels, shared by the camera tests and bench/camera_eval: K with
// fx = 1000, fy = 1010, principal point (652, 347), 1280 x 720 px, OpenCV's radial-tangential
// distortion (or another of OpenCV's lens models, kLenses), lines read along image y (rows)
// or x (columns), optionally reversed; pose at the reference line, camera about 7 units from
// the origin, points 4-10 units deep, the camera turning about its centre while it moves. Every observation is the fixed point of
// l <- line(K distort(pi(x(l)))) to 1e-12 px, found by iteration with this file's own
// distortion, independent of the estimator's projection.
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dorvak/dorvak_camera.h"
#include "ransac_scene.h"

namespace camera_scene {

using ransac_scene::kPi;
using ransac_scene::randomDirection;
using ransac_scene::rotation;
constexpr int kWidth = 1280, kHeight = 720;

// A lens in OpenCV's terms: its coefficients in OpenCV's order (standard model: k1, k2, p1,
// p2, k3, k4, k5, k6, s1, s2, s3, s4, tauX, tauY; fisheye: k1-k4), count of them given.
struct Lens {
  const char* name;
  int count;
  bool fisheye;
  double dist[14];
};

// One lens per model, of ordinary strength over the 1280 x 720 px image.
inline const Lens kLenses[] = {
    {"Four", 4, false, {-0.25, 0.08, 1e-3, -5e-4}},
    {"Five", 5, false, {-0.25, 0.08, 1e-3, -5e-4, -0.02}},
    {"Eight", 8, false, {0.3, -0.1, 1e-3, -5e-4, 0.01, 0.55, -0.05, 0.02}},
    {"Twelve", 12, false,
     {0.3, -0.1, 1e-3, -5e-4, 0.01, 0.55, -0.05, 0.02, 1e-3, -2e-4, -8e-4, 1e-4}},
    {"Fourteen", 14, false,
     {0.3, -0.1, 1e-3, -5e-4, 0.01, 0.55, -0.05, 0.02, 1e-3, -2e-4, -8e-4, 1e-4, 0.01, -0.015}},
    {"Fisheye", 4, true, {-0.013, 0.02, -0.008, 0.001}},
};

struct Setting {
  int points = 100;
  double degreesPerFrame = 0;   // |w| over one frame's lines
  double speedPerFrame = 0.05;  // |t|
  double noisePx = 0;
  double outlierShare = 0;
  DorvakReadout readout = DorvakReadout::Rows;
  bool reversed = false;
  bool distorted = true;  // (k1, k2, p1, p2) = (-0.25, 0.08, 1e-3, -5e-4), else none
  double k3 = 0;
  double r0 = std::numeric_limits<double>::quiet_NaN();  // NaN: the principal point's line
  const Lens* lens = nullptr;  // in place of the distortion above
};

struct Scene {
  DorvakCamera camera;
  Eigen::Matrix3d R;  // at the reference line
  Eigen::Vector3d C, t, w;  // t and w per line
  std::vector<double> X, pixels;  // 3xn, 2xn column-major
  std::vector<bool> inlier;
  int n() const { return static_cast<int>(inlier.size()); }
  Eigen::Vector3d centre() const { return -R.transpose() * C; }
};

inline DorvakCamera sensor(const Setting& st) {
  DorvakCamera c;
  c.fx = 1000;
  c.fy = 1010;
  c.cx = 652;
  c.cy = 347;
  if (st.lens) {
    const double K[9] = {c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1};
    if (st.lens->fisheye)
      dorvakFisheyeCameraFromK(K, st.lens->dist, c);
    else
      dorvakCameraFromK(K, st.lens->dist, st.lens->count, c);
  } else if (st.distorted) {
    c.k1 = -0.25, c.k2 = 0.08, c.p1 = 1e-3, c.p2 = -5e-4;
  }
  if (!st.lens) c.k3 = st.k3;
  c.readout = st.readout;
  c.reversed = st.reversed;
  c.r0 = !std::isnan(st.r0) ? st.r0 : st.readout == DorvakReadout::Rows ? c.cy : c.cx;
  c.lines = st.readout == DorvakReadout::Rows ? kHeight : kWidth;
  return c;
}

// The lens models of dorvak_camera.h beyond the first five coefficients, as written there.
inline Eigen::Vector2d lensPixelOf(const DorvakCamera& c, const Eigen::Vector3d& x) {
  const double a = x(0) / x(2), b = x(1) / x(2), r2 = a * a + b * b;
  Eigen::Vector2d d;
  if (c.fisheye) {
    const double r = std::sqrt(r2), th = std::atan(r);
    const double thd = th * (1 + c.k1 * std::pow(th, 2) + c.k2 * std::pow(th, 4) +
                             c.k3 * std::pow(th, 6) + c.k4 * std::pow(th, 8));
    d = r > 0 ? Eigen::Vector2d(a * thd / r, b * thd / r) : Eigen::Vector2d(a, b);
  } else {
    const double radial = (1 + c.k1 * r2 + c.k2 * r2 * r2 + c.k3 * r2 * r2 * r2) /
                          (1 + c.k4 * r2 + c.k5 * r2 * r2 + c.k6 * r2 * r2 * r2);
    const Eigen::Vector3d e(
        a * radial + 2 * c.p1 * a * b + c.p2 * (r2 + 2 * a * a) + c.s1 * r2 + c.s2 * r2 * r2,
        b * radial + c.p1 * (r2 + 2 * b * b) + 2 * c.p2 * a * b + c.s3 * r2 + c.s4 * r2 * r2, 1);
    // Ry(tauY) Rx(tauX) of dorvak_camera.h: the transposes of the rotations by those angles.
    const Eigen::Matrix3d S = (Eigen::AngleAxisd(c.tauX, Eigen::Vector3d::UnitX()) *
                               Eigen::AngleAxisd(c.tauY, Eigen::Vector3d::UnitY()))
                                  .toRotationMatrix()
                                  .transpose();
    Eigen::Matrix3d P;
    P << S(2, 2), 0, -S(0, 2), 0, S(2, 2), -S(1, 2), 0, 0, 1;
    const Eigen::Vector3d h = P * S * e;
    d = h.head<2>() / h(2);
  }
  return Eigen::Vector2d(c.fx * d(0) + c.cx, c.fy * d(1) + c.cy);
}

inline Eigen::Vector2d pixelOf(const DorvakCamera& c, const Eigen::Vector3d& x) {
  if (c.fisheye || c.k4 != 0 || c.k5 != 0 || c.k6 != 0 || c.s1 != 0 || c.s2 != 0 ||
      c.s3 != 0 || c.s4 != 0 || c.tauX != 0 || c.tauY != 0)
    return lensPixelOf(c, x);
  const double a = x(0) / x(2), b = x(1) / x(2), r2 = a * a + b * b;
  const double radial = 1 + c.k1 * r2 + c.k2 * r2 * r2 + c.k3 * r2 * r2 * r2;
  const double xd = a * radial + 2 * c.p1 * a * b + c.p2 * (r2 + 2 * a * a);
  const double yd = b * radial + c.p1 * (r2 + 2 * b * b) + 2 * c.p2 * a * b;
  return Eigen::Vector2d(c.fx * xd + c.cx, c.fy * yd + c.cy);
}

inline bool inImage(const Eigen::Vector2d& p) {
  return p(0) >= 0 && p(0) <= kWidth - 1 && p(1) >= 0 && p(1) <= kHeight - 1;
}

// The time of pixel p in lines from the reference line.
inline double lineTime(const DorvakCamera& c, const Eigen::Vector2d& p) {
  const double line = c.readout == DorvakReadout::Rows ? p(1) : p(0);
  return c.reversed ? c.r0 - line : line - c.r0;
}

// The camera-turning motion at time s (lines).
inline Eigen::Vector3d motionPoint(const Scene& sc, const Eigen::Vector3d& X, double s) {
  return rotation(s * sc.w) * (sc.R * X + sc.C + s * sc.t);
}

// The recorded pixel by the fixed-point iteration on the line; false when it leaves the
// image, goes behind the camera or does not settle.
inline bool observe(const Scene& sc, const Eigen::Vector3d& X, Eigen::Vector2d& p) {
  double s = 0;
  for (int k = 0; k < 500; ++k) {
    const Eigen::Vector3d x = motionPoint(sc, X, s);
    if (!(x(2) > 0)) return false;
    p = pixelOf(sc.camera, x);
    const double next = lineTime(sc.camera, p);
    if (!std::isfinite(next) || std::abs(next) > 2000) return false;
    const bool settled = std::abs(next - s) < 1e-12;
    s = next;
    if (settled) {
      p = pixelOf(sc.camera, motionPoint(sc, X, s));
      return inImage(p);
    }
  }
  return false;
}

inline Scene makeScene(const Setting& st, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1), depth(4, 10), angle(-kPi, kPi);
  std::normal_distribution<double> noise(0, st.noisePx);
  Scene sc;
  sc.camera = sensor(st);
  const double lines = sc.camera.lines;
  const int n = st.points;
  sc.X.resize(3 * n);
  sc.pixels.resize(2 * n);
  sc.inlier.assign(n, true);
  for (bool filled = false; !filled;) {
    sc.R = rotation(angle(rng) * randomDirection(rng));
    sc.C = -sc.R * (7 * randomDirection(rng));
    sc.w = st.degreesPerFrame * kPi / 180 / lines * randomDirection(rng);
    sc.t = st.speedPerFrame / lines * randomDirection(rng);
    filled = true;
    long draws = 0;
    for (int k = 0; k < n && filled; ++k) {
      Eigen::Vector3d X;
      Eigen::Vector2d p;
      do {
        // A ray through the image, a little beyond it before distortion pulls it in.
        const Eigen::Vector3d ray((uni(rng) * 1.15 * kWidth - sc.camera.cx - 0.075 * kWidth) /
                                      sc.camera.fx,
                                  (uni(rng) * 1.15 * kHeight - sc.camera.cy - 0.075 * kHeight) /
                                      sc.camera.fy,
                                  1);
        X = sc.R.transpose() * (depth(rng) * ray - sc.C);
        filled = ++draws <= 20000;
      } while (filled && !observe(sc, X, p));
      if (!filled) break;
      Eigen::Map<Eigen::Vector3d>(&sc.X[3 * k]) = X;
      Eigen::Map<Eigen::Vector2d>(&sc.pixels[2 * k]) = p + Eigen::Vector2d(noise(rng), noise(rng));
    }
  }
  for (int k : ransac_scene::chooseOutliers(sc.inlier, st.outlierShare, rng)) {
    sc.pixels[2 * k] = uni(rng) * (kWidth - 1);
    sc.pixels[2 * k + 1] = uni(rng) * (kHeight - 1);
  }
  return sc;
}

inline double rotationErrorDeg(const Eigen::Matrix3d& R, const Scene& sc) {
  return std::abs(Eigen::AngleAxisd(R * sc.R.transpose()).angle()) * 180 / kPi;
}

}  // namespace camera_scene
