#pragma once
// Scenes for the robust estimator, shared by its tests and by bench/ransac_eval: a 1280 x 720 px
// image at f = 1000 px, rows read along u1 (one frame = 0.72 calibrated units), pose at row 0,
// camera about 7 units from the origin, points 4-10 units deep. Every observation is the
// fixed point u1 = x1(u1) / x3(u1) of the true motion, independent of the estimator's own
// projections.
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ransac_scene {

constexpr double kFocal = 1000, kHalfRows = 0.36, kHalfCols = 0.64, kFrame = 0.72;
constexpr double kPi = 3.14159265358979323846;

// How the true camera moves during the frame (s = u1 - r0, R0, C0 at row r0).
enum class Truth {
  CameraTurning,  // x(s) = exp(s[w]x) (R0 X + C0 + s t)
  WorldTurning,   // x(s) = exp(s[w]x) R0 X + C0 + s t
  Linearised,     // x(s) = (I + s[w]x) R0 X + C0 + s t
};

struct Setting {
  Truth truth = Truth::CameraTurning;
  int points = 100;
  double degreesPerFrame = 0;  // |w|
  double speedPerFrame = 0.05;  // |t|
  // |dw/ds| in deg/frame per frame: the turn goes as s w + s^2 a / 2 (camera or world turning).
  double accelerationPerFrame = 0;
  double noisePx = 0;
  double outlierShare = 0;
  // Points on one plane (a board): through the point 7 units along the optical axis, its
  // normal tilted from the axis by up to 60 deg; points 4-10 units deep as before.
  bool planar = false;
  // Half of the outliers agree with one another: a compact cluster of world points seen by a
  // second, wrong camera (turned by 20-30 deg and shifted), their image points within 50 px of
  // a centre; the other half uniform. (A cluster larger than the inliers would make the wrong
  // camera the better explanation of the data.)
  bool structured = false;
};

struct Scene {
  Eigen::Matrix3d R;  // at row r0
  Eigen::Vector3d C, t, w;
  Eigen::Vector3d a = Eigen::Vector3d::Zero();  // angular acceleration
  double r0 = 0;
  std::vector<double> X, u;  // 3xn, 2xn column-major
  std::vector<bool> inlier;
  int n() const { return static_cast<int>(inlier.size()); }
  Eigen::Vector3d centre() const { return -R.transpose() * C; }
};

inline Eigen::Matrix3d rotation(const Eigen::Vector3d& a) {
  const double th = a.norm();
  return th > 0 ? Eigen::AngleAxisd(th, a / th).toRotationMatrix() : Eigen::Matrix3d::Identity();
}

inline Eigen::Vector3d motionPoint(const Scene& sc, Truth truth, const Eigen::Vector3d& X,
                                   double s) {
  const Eigen::Vector3d RX = sc.R * X;
  switch (truth) {
    case Truth::CameraTurning: return rotation(s * sc.w + s * s / 2 * sc.a) * (RX + sc.C + s * sc.t);
    case Truth::WorldTurning: return rotation(s * sc.w + s * s / 2 * sc.a) * RX + sc.C + s * sc.t;
    case Truth::Linearised: break;
  }
  return RX + s * sc.w.cross(RX) + sc.C + s * sc.t;
}

// The fixed point of u1 <- x1(u1) / x3(u1) to 1e-14; false when it leaves the image, goes
// behind the camera or does not settle.
inline bool observe(const Scene& sc, Truth truth, const Eigen::Vector3d& X, Eigen::Vector2d& u) {
  double u1 = 0;
  for (int k = 0; k < 500; ++k) {
    const Eigen::Vector3d x = motionPoint(sc, truth, X, u1 - sc.r0);
    if (!(x(2) > 0)) return false;
    const double next = x(0) / x(2);
    if (std::abs(next) > 2 * kHalfRows) return false;
    const bool settled = std::abs(next - u1) < 1e-14;
    u1 = next;
    if (settled) {
      u << u1, x(1) / x(2);
      return std::abs(u(0)) <= kHalfRows && std::abs(u(1)) <= kHalfCols;
    }
  }
  return false;
}

inline Eigen::Vector3d randomDirection(std::mt19937_64& rng) {
  std::normal_distribution<double> g;
  Eigen::Vector3d d(g(rng), g(rng), g(rng));
  return d.normalized();
}

// Draws per scene before its motion is drawn again: a world turning fast about a far origin
// can swing the camera so that hardly a point stays in view, and drawing on never ended (27 of
// the world-turning grid's 6,000 scenes need more, all at 30 deg/frame, 21 of them more than
// 300,000); the camera-turning grid needs at most 475. Beyond 1,000 points, 20 per point.
constexpr long kMaxDraws = 20000;

// Outliers: the first round(share n) points of a random order, marked in inlier; their
// indices in that order (the caller replaces their image points).
inline std::vector<int> chooseOutliers(std::vector<bool>& inlier, double share,
                                       std::mt19937_64& rng) {
  const int n = static_cast<int>(inlier.size());
  std::vector<int> order(n);
  for (int k = 0; k < n; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(static_cast<std::size_t>(std::lround(share * n)));
  for (int k : order) inlier[k] = false;
  return order;
}

inline Scene makeScene(const Setting& st, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(-1, 1), depth(4, 10), angle(-kPi, kPi);
  std::normal_distribution<double> noise(0, st.noisePx / kFocal);
  Scene sc;
  const int n = st.points;
  sc.X.resize(3 * n);
  sc.u.resize(2 * n);
  sc.inlier.assign(n, true);
  for (bool filled = false; !filled;) {
    sc.R = rotation(angle(rng) * randomDirection(rng));
    sc.C = -sc.R * (7 * randomDirection(rng));
    sc.w = st.degreesPerFrame * kPi / 180 / kFrame * randomDirection(rng);
    // Drawn only when asked for, so that the other scenes draw as they always did.
    if (st.accelerationPerFrame != 0)
      sc.a = st.accelerationPerFrame * kPi / 180 / (kFrame * kFrame) * randomDirection(rng);
    sc.t = st.speedPerFrame / kFrame * randomDirection(rng);
    // Drawn only for planar scenes, so that the others draw as they always did.
    Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();
    if (st.planar) {
      const Eigen::Vector3d axis = randomDirection(rng).cross(Eigen::Vector3d::UnitZ());
      const double tilt = kPi / 3 * (uni(rng) + 1) / 2;
      if (axis.norm() > 0) normal = rotation(tilt * axis.normalized()) * normal;
    }
    long draws = 0;
    const long maxDraws = std::max(kMaxDraws, 20L * n);
    filled = true;
    for (int k = 0; k < n && filled; ++k) {
      Eigen::Vector3d X;
      Eigen::Vector2d u;
      do {
        const Eigen::Vector3d ray(kHalfRows * uni(rng), kHalfCols * uni(rng), 1);
        double z = st.planar ? 7 * normal(2) / normal.dot(ray) : depth(rng);
        if (st.planar && !(z >= 4 && z <= 10)) z = -1;  // observe() rejects it
        X = sc.R.transpose() * (z * ray - sc.C);
        filled = ++draws <= maxDraws;
      } while (filled && !observe(sc, st.truth, X, u));
      if (!filled) break;
      Eigen::Map<Eigen::Vector3d>(&sc.X[3 * k]) = X;
      Eigen::Map<Eigen::Vector2d>(&sc.u[2 * k]) = u + Eigen::Vector2d(noise(rng), noise(rng));
    }
  }
  // Outliers replaced by uniform image points.
  const std::vector<int> order = chooseOutliers(sc.inlier, st.outlierShare, rng);
  const int outliers = static_cast<int>(order.size());
  for (int k : order) {
    sc.u[2 * k] = kHalfRows * uni(rng);
    sc.u[2 * k + 1] = kHalfCols * uni(rng);
  }
  if (st.structured && outliers > 0) {
    const Eigen::Matrix3d R2 =
        rotation(kPi / 180 * (20 + 10 * uni(rng)) * randomDirection(rng)) * sc.R;
    const Eigen::Vector3d C2 = sc.C + 0.5 * randomDirection(rng);
    const Eigen::Vector2d centre(0.8 * kHalfRows * uni(rng), 0.8 * kHalfCols * uni(rng));
    for (int k = 0; k < outliers / 2; ++k) {
      const double radius = 0.05 * std::sqrt((uni(rng) + 1) / 2), angle = kPi * uni(rng);
      const Eigen::Vector2d p = centre + radius * Eigen::Vector2d(std::cos(angle), std::sin(angle));
      const double z = 5 + uni(rng);
      Eigen::Map<Eigen::Vector3d>(&sc.X[3 * order[k]]) =
          R2.transpose() * (z * Eigen::Vector3d(p(0), p(1), 1) - C2);
      Eigen::Map<Eigen::Vector2d>(&sc.u[2 * order[k]]) = p;
    }
  }
  return sc;
}

// A building corner before a camera at rest (w = t = 0): the inliers moved onto two walls at
// right angles, their edge 6 units in front along the optical axis, each on its image point's
// ray (which makes it exact), then noisePx of noise on the image points again.
inline void placeOnCorner(Scene& sc, double noisePx, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0, noisePx / kFocal);
  for (int k = 0; k < sc.n(); ++k) {
    if (!sc.inlier[k]) continue;
    const Eigen::Vector3d ray(sc.u[2 * k], sc.u[2 * k + 1], 1);
    const Eigen::Vector3d normal =
        (ray(1) < 0 ? Eigen::Vector3d(0, 1, 1) : Eigen::Vector3d(0, -1, 1)).normalized();
    const double depth = 6 * normal(2) / normal.dot(ray);
    Eigen::Map<Eigen::Vector3d>(&sc.X[3 * k]) = sc.R.transpose() * (depth * ray - sc.C);
    sc.u[2 * k] += noise(rng);
    sc.u[2 * k + 1] += noise(rng);
  }
}

// Rotation error in degrees and relative camera-centre error of an estimate at row r0.
inline double rotationErrorDeg(const Eigen::Matrix3d& R, const Scene& sc) {
  const Eigen::AngleAxisd d(R * sc.R.transpose());
  return std::abs(d.angle()) * 180 / kPi;
}
inline double centreError(const Eigen::Matrix3d& R, const Eigen::Vector3d& C, const Scene& sc) {
  return (-R.transpose() * C - sc.centre()).norm() / sc.centre().norm();
}

}  // namespace ransac_scene
