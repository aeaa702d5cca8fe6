// Fuzz target: the C++ camera API on edited camera scenes: dorvakCameraFromK, dorvakCameraProblem,
// the six-point solve from pixels (dorvak, dorvakSolve), dorvakRansac with a camera, and
// dorvakProject and dorvakRefine of its pose and of the scene's true pose.
//
// An input is a selector byte followed by edit records of 10 bytes [op][arg][8 bytes],
// applied to one of four drawn scenes of 16 noise-free points, two of them outliers, seen
// through a 1280 x 720 px camera turning at 10 deg/frame. The selector byte % 4 is the scene;
// byte / 4 = p picks the calls besides dorvakCameraFromK: for p = 0 the two stages without a
// least squares (the six-point solve and the true pose's projection, form 0), else stage
// p % 3 in form p / 3 % 2:
//   p % 3  form 0 (p = 1, 2, 6, 7, ...)            form 1 (p = 3, 4, 5, 9, ...)
//   1      the six-point solve by dorvakSolve      the same by dorvak's arrays too, compared
//   2      the estimator, projection of its pose   the same and refinement of that pose
//   0      projection of the true pose             the same and refinement of the true pose
// A least squares (the estimator's, a refinement's) is most of its stage's cost under the
// sanitizers (the true pose's projection alone is a tenth of its refinement), and both forms
// of the six-point solve run the same solver, so the cheap forms are the default; alone, each
// stage is explored at its own rate. Each hand-made seed NAME (p = 0) comes as NAME.six-point
// (1), NAME.estimator (2), NAME.true-pose (3), NAME.arrays (4) and NAME.refined (5) too.
// Scenes:
//   0  rows, distorted (4 coefficients), reference line NaN (the principal point's)
//   1  columns, reversed, distorted (5 coefficients), r0 = 200
//   2  rows, reversed, no distortion, r0 = 0, lines 0 (from the principal point)
//   3  columns, distorted (4 coefficients), r0 = 1279
// The double slots (see Slot) hold K (row-major, as dorvakCameraFromK reads it), dist (its
// first five coefficients, and apart its further nine), r0, X, pixels, the true pose (R
// column-major, C, t, w), the double options, the line time (NaN) and the priors (the true t
// as the velocity, the true [R C] as the prior pose, uncertainties of 1 %); the int fields
// (see Field) the distortion's count, readout, lines, points, maxIterations, models,
// sampler, the first point of the six-point solve, the seed and the motion order (Auto); the
// flags (16 bits) the reversed readout, which optional pointers are given, the fisheye model
// (dorvakFisheyeCameraFromK, 4 coefficients) and the image size 1280 x 720.
//   op % 8 == 0  slot arg % kSlots = the 8 bytes as a double
//   op % 8 == 1  slot arg % kSlots = the first byte as a signed integer (exact zeros, ties)
//   op % 8 == 2  field arg % kFields = the first 4 bytes as an int (the seed: all 8)
//   op % 8 == 3  field arg % kFields = the first byte as a signed integer
//   op % 8 == 4  flags ^= the first two bytes (little-endian)
//   op % 8 == 5  correspondence arg % 16 copied onto correspondence (arg / 16) % 16
//   op % 8 == 6  pixel coordinate arg % 32 moved by the first byte (signed) / 8 px
//   op % 8 == 7  every X coordinate times the double
// The camera is dorvakCameraFromK's (or dorvakFisheyeCameraFromK's), or the K and dist slots
// as they are where it refuses them, with the readout, reversed, lines, r0, image size and
// line time of the input. The estimator samples at most kIterations times (a larger
// maxIterations is lowered), so that an execution stays short: a sample of inliers only is
// among two uniform ones with probability 0.61 (the fuzzer steers the seed).
//
// Invariants (besides the sanitizers'): dorvakCameraFromK returns Ok with K's fields and no
// reason, or InvalidInput with a reason and the camera unchanged; the six-point solve gives
// 0..20 finite candidates, the same from dorvak and dorvakSolve, none for a camera with a
// problem, and writes nothing past them; each pose has a valid status, and ok means finite
// values, inliers ascending within [0, n), at least 12 (the estimator) or 6 (refinement), an
// rms within the threshold, an error for each point (finite at the inliers) and the call's
// camera with r0 filled in, its angularVelocity w / lineTime (NaN, as the velocity, without a
// line time), a finite a, 0 unless the motion order kept is Accelerating; every pose has an
// order other than Auto and a covariance of 15x15 (no negative variance) or none; no pose
// means NaN values and rates, no inliers, no errors and no covariance; an estimated pose is a
// rotation and at most kIterations samples; dorvakProject writes two finite values or none;
// the true pose projects every unedited inlier of an unedited camera to its pixel within
// 1e-6 px; no input is changed.
#include <Eigen/Dense>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_scene.h"
#include "dorvak/dorvak.h"
#include "dorvak/dorvak_ransac.h"

namespace {

constexpr int kPoints = 16, kIterations = 2, kScenes = 4;

enum Slot {
  kK = 0,
  kDist = 9,
  kR0 = 14,
  kX = 15,
  kPixels = kX + 3 * kPoints,
  kR = kPixels + 2 * kPoints,
  kC = kR + 9,
  kT = kC + 3,
  kW = kT + 3,
  kThreshold = kW + 3,
  kConfidence,
  kOmegaMax,
  kAngular,
  kUncertainty = kAngular + 3,
  kScores,
  kPreRotation = kScores + kPoints,
  kDistMore = kPreRotation + 9,  // k4, k5, k6, s1, s2, s3, s4, tauX, tauY
  kLineTime = kDistMore + 9,
  kVelocity,
  kVelocityUncertainty = kVelocity + 3,
  kPriorPose,  // [R C], column-major
  kPriorRotationUncertainty = kPriorPose + 12,
  kPriorCUncertainty,
  kSlots
};

enum Field {
  kDistCount,
  kReadout,
  kLines,
  kCount,
  kMaxIterations,
  kModel,
  kSampler,
  kRefineModel,
  kPoseModel,
  kFirst,
  kSeed,
  kMotionOrder,
  kFields
};

enum Flag {
  kReversed = 1,
  kDistGiven = 2,  // dist is not null when distCount is 0
  kAngularGiven = 4,
  kScoresGiven = 8,
  kPreRotationGiven = 16,
  kReasonGiven = 32,
  kFisheye = 64,
  kSized = 128,
  kVelocityGiven = 256,
  kPriorPoseGiven = 512
};

struct Input {
  double v[kSlots];
  std::int64_t f[kFields];
  unsigned flags;
};

struct Scenes {
  Input input[kScenes];
  std::vector<bool> inlier[kScenes];
  Scenes() {
    using camera_scene::Setting;
    const struct {
      DorvakReadout readout;
      bool reversed, distorted;
      int distCount;
      double r0;
      int lines;  // -1: the scene's
    } kinds[kScenes] = {
        {DorvakReadout::Rows, false, true, 4, std::nan(""), -1},
        {DorvakReadout::Columns, true, true, 5, 200, -1},
        {DorvakReadout::Rows, true, false, 0, 0, 0},
        {DorvakReadout::Columns, false, true, 4, 1279, -1},
    };
    for (int s = 0; s < kScenes; ++s) {
      Setting st;
      st.points = kPoints;
      st.degreesPerFrame = 10;
      st.outlierShare = 2.0 / kPoints;
      st.readout = kinds[s].readout;
      st.reversed = kinds[s].reversed;
      st.distorted = kinds[s].distorted;
      if (!std::isnan(kinds[s].r0)) st.r0 = kinds[s].r0;
      const camera_scene::Scene sc = camera_scene::makeScene(st, 100 + s);
      const DorvakCamera& c = sc.camera;
      Input& in = input[s];
      std::fill(std::begin(in.v), std::end(in.v), 0.0);
      const double K[9] = {c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1};
      std::copy(K, K + 9, in.v + kK);
      const double dist[5] = {c.k1, c.k2, c.p1, c.p2, c.k3};
      std::copy(dist, dist + 5, in.v + kDist);
      in.v[kR0] = kinds[s].r0;
      std::copy(sc.X.begin(), sc.X.end(), in.v + kX);
      std::copy(sc.pixels.begin(), sc.pixels.end(), in.v + kPixels);
      Eigen::Map<Eigen::Matrix3d>(in.v + kR) = sc.R;
      Eigen::Map<Eigen::Vector3d>(in.v + kC) = sc.C;
      Eigen::Map<Eigen::Vector3d>(in.v + kT) = sc.t;
      Eigen::Map<Eigen::Vector3d>(in.v + kW) = sc.w;
      in.v[kThreshold] = 2;
      in.v[kConfidence] = 0.99;
      in.v[kOmegaMax] = 1.1;
      Eigen::Map<Eigen::Vector3d>(in.v + kAngular) = sc.w;
      for (int k = 0; k < kPoints; ++k) in.v[kScores + k] = k + 1;
      Eigen::Map<Eigen::Matrix3d>(in.v + kPreRotation) = sc.R;
      in.v[kLineTime] = std::nan("");
      Eigen::Map<Eigen::Vector3d>(in.v + kVelocity) = sc.t;
      in.v[kVelocityUncertainty] = 1e-2 * sc.t.norm();
      Eigen::Map<Eigen::Matrix3d>(in.v + kPriorPose) = sc.R;
      Eigen::Map<Eigen::Vector3d>(in.v + kPriorPose + 9) = sc.C;
      in.v[kPriorRotationUncertainty] = 1e-2;
      in.v[kPriorCUncertainty] = 1e-2 * sc.C.norm();
      in.f[kDistCount] = kinds[s].distCount;
      in.f[kReadout] = static_cast<int>(c.readout);
      in.f[kLines] = kinds[s].lines < 0 ? c.lines : kinds[s].lines;
      in.f[kCount] = kPoints;
      in.f[kMaxIterations] = kIterations;
      in.f[kModel] = in.f[kRefineModel] = in.f[kPoseModel] =
          static_cast<int>(DorvakMotion::CameraCentred);
      in.f[kSampler] = static_cast<int>(DorvakSampler::Auto);
      in.f[kFirst] = 0;
      in.f[kSeed] = 0;
      in.f[kMotionOrder] = static_cast<int>(DorvakMotionOrder::Auto);
      in.flags = (c.reversed ? kReversed : 0) | kReasonGiven;
      inlier[s] = sc.inlier;
    }
  }
};

// What the edits touched, for the checks that hold on the scene as drawn.
struct Edited {
  bool camera = false, pose = false;
  std::bitset<kPoints> point;
  void slot(int s) {
    if (s < kX || (s >= kDistMore && s <= kLineTime)) camera = true;
    else if (s < kPixels) point.set((s - kX) / 3);
    else if (s < kR) point.set((s - kPixels) / 2);
    else if (s < kThreshold) pose = true;
  }
  void field(int f) {
    if (f == kDistCount || f == kReadout || f == kLines) camera = true;
    if (f == kPoseModel) pose = true;
  }
};

constexpr uint64_t kSentinelBits = 0x7ff4dead5eedbeefULL;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sentinel(const double& a) { return std::memcmp(&a, &kSentinelBits, sizeof a) == 0; }

template <class T>
std::unique_ptr<T[]> block(const T* from, std::size_t count) {
  std::unique_ptr<T[]> b(new T[count]);
  std::copy(from, from + count, b.get());
  return b;
}

bool sameCamera(const DorvakCamera& a, const DorvakCamera& b, bool withR0) {
  return same(a.fx, b.fx) && same(a.fy, b.fy) && same(a.cx, b.cx) && same(a.cy, b.cy) &&
         same(a.k1, b.k1) && same(a.k2, b.k2) && same(a.p1, b.p1) && same(a.p2, b.p2) &&
         same(a.k3, b.k3) && same(a.k4, b.k4) && same(a.k5, b.k5) && same(a.k6, b.k6) &&
         same(a.s1, b.s1) && same(a.s2, b.s2) && same(a.s3, b.s3) && same(a.s4, b.s4) &&
         same(a.tauX, b.tauX) && same(a.tauY, b.tauY) && a.fisheye == b.fisheye &&
         a.width == b.width && a.height == b.height && same(a.lineTime, b.lineTime) &&
         a.readout == b.readout && a.reversed == b.reversed && a.lines == b.lines &&
         (!withR0 || same(a.r0, b.r0));
}

bool allFinite(const double* a, int count) {
  return std::all_of(a, a + count, [](double x) { return std::isfinite(x); });
}

bool allNaN(const double* a, int count) {
  return std::all_of(a, a + count, [](double x) { return std::isnan(x); });
}

// A pose of a call with camera on n points at threshold (see the top).
void checkPose(const DorvakPose& p, const DorvakCamera& camera, int n, double threshold,
               int minInliers) {
  check(static_cast<int>(p.status) >= static_cast<int>(DorvakStatus::Ok) &&
        static_cast<int>(p.status) <= static_cast<int>(DorvakStatus::Interrupted));
  check(p.ok == (p.status == DorvakStatus::Ok));
  check(p.leftOut >= 0 && p.leftOut <= n);
  if (p.hasCamera) {
    DorvakCamera filled = camera;
    if (std::isnan(filled.r0)) filled.r0 = camera.readout == DorvakReadout::Rows ? camera.cy
                                                                               : camera.cx;
    check(sameCamera(p.camera, filled, true) && same(p.r0, filled.r0));
  }
  const double* values[4] = {p.R, p.C, p.t, p.w};
  const int order = static_cast<int>(p.motionOrder);
  check(order >= static_cast<int>(DorvakMotionOrder::Still) &&
        order <= static_cast<int>(DorvakMotionOrder::Accelerating));
  check(p.covariance.empty() || p.covariance.size() == 225);
  for (std::size_t i = 0; i < p.covariance.size(); i += 16) check(!(p.covariance[i] < 0));
  if (!p.ok) {
    check(p.inliers.empty() && p.errors.empty() && std::isnan(p.rms) && p.covariance.empty());
    for (int k = 0; k < 4; ++k) check(allNaN(values[k], k == 0 ? 9 : 3));
    check(allNaN(p.angularVelocity, 3) && allNaN(p.velocity, 3));
    return;
  }
  check(p.errors.size() == static_cast<std::size_t>(n));
  check(p.hasCamera);
  if (std::isnan(camera.lineTime))
    check(allNaN(p.angularVelocity, 3) && allNaN(p.velocity, 3));
  else
    for (int k = 0; k < 3; ++k) check(same(p.angularVelocity[k], p.w[k] / camera.lineTime));
  for (int k = 0; k < 4; ++k) check(allFinite(values[k], k == 0 ? 9 : 3));
  for (double a : p.a)
    check(std::isfinite(a) && (a == 0 || p.motionOrder == DorvakMotionOrder::Accelerating));
  check(static_cast<int>(p.inliers.size()) >= minInliers &&
        static_cast<int>(p.inliers.size()) <= n);
  for (std::size_t k = 0; k < p.inliers.size(); ++k)
    check(p.inliers[k] >= 0 && p.inliers[k] < n && (k == 0 || p.inliers[k - 1] < p.inliers[k]) &&
          std::isfinite(p.errors[p.inliers[k]]));
  check(p.rms >= 0 && p.rms <= threshold * (1 + 1e-9));
}

bool isRotation(const double* R) {
  const Eigen::Map<const Eigen::Matrix3d> M(R);
  return (M.transpose() * M - Eigen::Matrix3d::Identity()).norm() < 1e-6 && M.determinant() > 0;
}

// dorvakProject of pose at every point: two finite values or false and nothing written.
// Counts the unedited inliers reprojected within 1e-6 px.
void projectAll(const DorvakPose& pose, const double* X, const double* pixels, int n,
                const std::vector<bool>* exact) {
  for (int k = 0; k < n; ++k) {
    std::unique_ptr<double[]> image(new double[2]);
    std::memcpy(&image[0], &kSentinelBits, sizeof(double));
    std::memcpy(&image[1], &kSentinelBits, sizeof(double));
    const bool projected = dorvakProject(pose, X + 3 * k, image.get());
    if (projected)
      check(allFinite(image.get(), 2));
    else
      check(sentinel(image[0]) && sentinel(image[1]));
    if (exact && (*exact)[k])
      check(projected && std::hypot(image[0] - pixels[2 * k], image[1] - pixels[2 * k + 1]) <= 1e-6);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scenes scenes;
  if (size == 0) return 0;

  const int scene = data[0] % kScenes;
  Input in = scenes.input[scene];
  Edited edited;
  for (size_t at = 1; at + 10 <= size; at += 10) {
    const uint8_t op = data[at] % 8, arg = data[at + 1];
    const uint8_t* bytes = data + at + 2;
    double value;
    std::memcpy(&value, bytes, sizeof value);
    const int8_t small = static_cast<int8_t>(bytes[0]);
    if (op == 0 || op == 1) {
      in.v[arg % kSlots] = op == 0 ? value : small;
      edited.slot(arg % kSlots);
    } else if (op == 2 || op == 3) {
      const int f = arg % kFields;
      std::int32_t raw;
      std::memcpy(&raw, bytes, sizeof raw);
      if (f == kSeed && op == 2)
        std::memcpy(&in.f[f], bytes, sizeof in.f[f]);
      else
        in.f[f] = op == 2 ? raw : small;
      edited.field(f);
    } else if (op == 4) {
      in.flags ^= bytes[0] | bytes[1] << 8;
      if (bytes[0] & (kReversed | kDistGiven | kFisheye | kSized)) edited.camera = true;
    } else if (op == 5) {
      const int from = arg % kPoints, to = (arg / kPoints) % kPoints;
      std::copy_n(in.v + kX + 3 * from, 3, in.v + kX + 3 * to);
      std::copy_n(in.v + kPixels + 2 * from, 2, in.v + kPixels + 2 * to);
      edited.point.set(to);
    } else if (op == 6) {
      in.v[kPixels + arg % (2 * kPoints)] += small / 8.0;
      edited.point.set((arg % (2 * kPoints)) / 2);
    } else {
      for (int i = 0; i < 3 * kPoints; ++i) in.v[kX + i] *= value;
      edited.point.set();
    }
  }
  const int n = static_cast<int>(std::clamp<std::int64_t>(in.f[kCount], 0, kPoints));
  const Input before = in;

  // Each array its own heap block of its exact size, so that the address sanitizer sees a read
  // past it.
  const auto X = block(in.v + kX, 3 * static_cast<std::size_t>(n));
  const auto pixels = block(in.v + kPixels, 2 * static_cast<std::size_t>(n));
  const auto K = block(in.v + kK, 9);
  const int distCount = static_cast<int>(std::clamp<std::int64_t>(in.f[kDistCount], -1000, 1000));
  const bool fisheye = in.flags & kFisheye;
  const std::size_t distSize =
      fisheye ? 4 : static_cast<std::size_t>(std::clamp(distCount, 0, 14));
  double coefficients[14];
  std::copy_n(in.v + kDist, 5, coefficients);
  std::copy_n(in.v + kDistMore, 9, coefficients + 5);
  const auto dist = block(coefficients, distSize);
  const double* distArg = distSize == 0 && !(in.flags & kDistGiven) ? nullptr : dist.get();

  // dorvakCameraFromK.
  DorvakCamera camera;
  camera.fx = -1, camera.k3 = 7, camera.lines = 3;  // not what a success writes
  const DorvakCamera untouched = camera;
  const char* reason = "unset";
  const char** reasonArg = (in.flags & kReasonGiven) ? &reason : nullptr;
  const DorvakStatus fromK =
      fisheye ? dorvakFisheyeCameraFromK(K.get(), distArg, camera, reasonArg)
              : dorvakCameraFromK(K.get(), distArg, distCount, camera, reasonArg);
  // The fields of each coefficient in order, of either model.
  double DorvakCamera::*const standard[14] = {
      &DorvakCamera::k1, &DorvakCamera::k2, &DorvakCamera::p1, &DorvakCamera::p2,
      &DorvakCamera::k3, &DorvakCamera::k4, &DorvakCamera::k5, &DorvakCamera::k6,
      &DorvakCamera::s1, &DorvakCamera::s2, &DorvakCamera::s3, &DorvakCamera::s4,
      &DorvakCamera::tauX, &DorvakCamera::tauY};
  double DorvakCamera::*const fish[14] = {
      &DorvakCamera::k1, &DorvakCamera::k2, &DorvakCamera::k3, &DorvakCamera::k4,
      &DorvakCamera::p1, &DorvakCamera::p2, &DorvakCamera::k5, &DorvakCamera::k6,
      &DorvakCamera::s1, &DorvakCamera::s2, &DorvakCamera::s3, &DorvakCamera::s4,
      &DorvakCamera::tauX, &DorvakCamera::tauY};
  const auto fields = fisheye ? fish : standard;
  if (fromK == DorvakStatus::Ok) {
    const double* k = K.get();
    check(camera.fx == k[0] && camera.cx == k[2] && camera.fy == k[4] && camera.cy == k[5]);
    const int count = static_cast<int>(distSize);
    check(fisheye || count == 0 || count == 4 || count == 5 || count == 8 || count == 12 ||
          count == 14);
    for (int i = 0; i < 14; ++i) check(same(camera.*fields[i], i < count ? dist[i] : 0));
    check(camera.fisheye == fisheye && camera.width == 0 && camera.height == 0 &&
          std::isnan(camera.lineTime));
    check(camera.readout == DorvakReadout::Rows && !camera.reversed && camera.lines == 0);
    check(std::isnan(camera.r0) || camera.r0 == camera.cy);
    check(!(in.flags & kReasonGiven) || reason == nullptr);
    check(dorvakCameraProblem(camera) == nullptr);
  } else {
    check(fromK == DorvakStatus::InvalidInput);
    check(sameCamera(camera, untouched, true));
    check(!(in.flags & kReasonGiven) || (reason && *reason && std::strcmp(reason, "unset")));
    camera.fx = in.v[kK], camera.cx = in.v[kK + 2];
    camera.fy = in.v[kK + 4], camera.cy = in.v[kK + 5];
    for (int i = 0; i < 14; ++i)
      camera.*fields[i] = i < static_cast<int>(distSize) ? dist[i] : 0;
    camera.fisheye = fisheye;
  }
  camera.readout = static_cast<DorvakReadout>(static_cast<int>(in.f[kReadout]));
  camera.reversed = in.flags & kReversed;
  camera.lines = static_cast<int>(in.f[kLines]);
  camera.r0 = in.v[kR0];
  if (in.flags & kSized) camera.width = 1280, camera.height = 720;
  camera.lineTime = in.v[kLineTime];
  const bool usable = dorvakCameraProblem(camera) == nullptr;
  const DorvakCamera cameraBefore = camera;

  // The calls of this execution (see the top).
  const int pick = data[0] / kScenes;
  const bool all = pick == 0, second = !all && pick / 3 % 2 == 1;
  const bool sixPoint = all || pick % 3 == 1, estimator = !all && pick % 3 == 2,
             fromTruth = all || pick % 3 == 0;
  const bool arrays = sixPoint && second, refineEstimate = estimator && second,
             refineTruth = fromTruth && second;

  // The six-point solve on six consecutive points.
  if (sixPoint && n >= 6) {
    const int first = static_cast<int>(std::clamp<std::int64_t>(in.f[kFirst], 0, n - 6));
    const auto X6 = block(X.get() + 3 * first, 18);
    const auto pixels6 = block(pixels.get() + 2 * first, 12);
    std::unique_ptr<double[]> out[4];
    for (auto& a : out) {
      a.reset(new double[60]);
      for (int i = 0; i < 60; ++i) std::memcpy(&a[i], &kSentinelBits, sizeof(double));
    }
    using Array = double[60];
    const int count = arrays ? dorvak(X6.get(), pixels6.get(), camera,
                                      *reinterpret_cast<Array*>(out[0].get()),
                                      *reinterpret_cast<Array*>(out[1].get()),
                                      *reinterpret_cast<Array*>(out[2].get()),
                                      *reinterpret_cast<Array*>(out[3].get()))
                             : 0;
    check(count >= 0 && count <= 20 && (usable || count == 0));
    for (auto& a : out) {
      check(allFinite(a.get(), 3 * count));
      for (int i = 3 * count; i < 60; ++i) check(sentinel(a[i]));
    }
    const DorvakCandidates s = dorvakSolve(X6.get(), pixels6.get(), camera);
    check(s.ok == (s.status == DorvakStatus::Ok) && s.ok == !s.candidates.empty());
    check(s.candidates.size() <= 20 && (usable || s.status == DorvakStatus::InvalidInput));
    for (const DorvakCandidate& c : s.candidates)
      check(allFinite(c.C, 3) && allFinite(c.t, 3) && allFinite(c.v, 3) && allFinite(c.w, 3));
    check(!arrays || static_cast<int>(s.candidates.size()) == count);
    for (int k = 0; k < count && arrays; ++k)
      for (int i = 0; i < 3; ++i) {
        const DorvakCandidate& c = s.candidates[k];
        check(same(c.C[i], out[0][3 * k + i]) && same(c.t[i], out[1][3 * k + i]) &&
              same(c.v[i], out[2][3 * k + i]) && same(c.w[i], out[3][3 * k + i]));
      }
  }

  // The estimator's options.
  DorvakRansacOptions o;
  o.pixelThreshold = in.v[kThreshold];
  o.confidence = in.v[kConfidence];
  o.maxIterations = static_cast<int>(std::clamp<std::int64_t>(in.f[kMaxIterations], -1, kIterations));
  o.model = static_cast<DorvakMotion>(static_cast<int>(in.f[kModel]));
  o.sampler = static_cast<DorvakSampler>(static_cast<int>(in.f[kSampler]));
  o.seed = static_cast<std::uint64_t>(in.f[kSeed]);
  o.omegaMax = in.v[kOmegaMax];
  o.angularVelocityUncertainty = in.v[kUncertainty];
  o.motionOrder = static_cast<DorvakMotionOrder>(static_cast<int>(in.f[kMotionOrder]));
  o.velocityUncertainty = in.v[kVelocityUncertainty];
  o.priorRotationUncertainty = in.v[kPriorRotationUncertainty];
  o.priorCUncertainty = in.v[kPriorCUncertainty];
  const auto velocity = block(in.v + kVelocity, 3);
  const auto priorPose = block(in.v + kPriorPose, 12);
  if (in.flags & kVelocityGiven) o.velocity = velocity.get();
  if (in.flags & kPriorPoseGiven) o.priorPose = priorPose.get();
  const auto angular = block(in.v + kAngular, 3);
  const auto scores = block(in.v + kScores, static_cast<std::size_t>(n));
  const auto preRotation = block(in.v + kPreRotation, 9);
  if (in.flags & kAngularGiven) o.angularVelocity = angular.get();
  if (in.flags & kScoresGiven) o.matchScores = scores.get();
  if (in.flags & kPreRotationGiven) o.preRotation = preRotation.get();

  // Refinement of a pose (the estimator's, or the scene's true one) at the refinement's model.
  DorvakRansacOptions r = o;
  r.model = static_cast<DorvakMotion>(static_cast<int>(in.f[kRefineModel]));
  const auto refineFrom = [&](const DorvakPose& start, bool estimated) {
    const DorvakPose p = dorvakRefine(start, X.get(), pixels.get(), n, r);
    checkPose(p, start.camera, n, r.pixelThreshold, 6);
    const DorvakStatus s = p.status;
    // DegeneratePoints: a refined pose beyond the double range in world units is none.
    check(s == DorvakStatus::Ok || s == DorvakStatus::InvalidInput ||
          s == DorvakStatus::InvalidOptions || s == DorvakStatus::TooFewInliers ||
          s == DorvakStatus::DegeneratePoints);
    if (estimated && !start.ok) check(!p.ok);
    if (p.ok) {
      check(p.model == r.model);
      if (estimated) check(isRotation(p.R));
      projectAll(p, X.get(), pixels.get(), n, nullptr);
    }
  };

  if (estimator) {
    const DorvakPose pose = dorvakRansac(X.get(), pixels.get(), n, camera, o);
    checkPose(pose, camera, n, o.pixelThreshold, 12);
    check(usable || pose.status == DorvakStatus::InvalidInput);
    check(pose.status != DorvakStatus::TimeLimit && pose.status != DorvakStatus::Interrupted);
    check(pose.iterations >= 0 && pose.iterations <= std::max(o.maxIterations, 0));
    if (pose.ok) {
      check(dorvakInvalidOption(o) == nullptr && pose.model == o.model && isRotation(pose.R));
      projectAll(pose, X.get(), pixels.get(), n, nullptr);
    }
    if (refineEstimate) refineFrom(pose, true);
  }

  if (fromTruth) {
    DorvakPose truth;
    truth.hasCamera = true;
    truth.camera = camera;
    truth.r0 = camera.r0;
    truth.model = static_cast<DorvakMotion>(static_cast<int>(in.f[kPoseModel]));
    std::copy_n(in.v + kR, 9, truth.R);
    std::copy_n(in.v + kC, 3, truth.C);
    std::copy_n(in.v + kT, 3, truth.t);
    std::copy_n(in.v + kW, 3, truth.w);
    std::vector<bool> exact(n, false);
    if (usable && !edited.camera && !edited.pose)
      for (int k = 0; k < n; ++k) exact[k] = scenes.inlier[scene][k] && !edited.point[k];
    projectAll(truth, X.get(), pixels.get(), n, &exact);
    if (refineTruth) refineFrom(truth, false);
  }

  // Nothing the calls read has changed.
  check(std::equal(X.get(), X.get() + 3 * n, before.v + kX, same));
  check(std::equal(pixels.get(), pixels.get() + 2 * n, before.v + kPixels, same));
  check(std::equal(K.get(), K.get() + 9, before.v + kK, same));
  check(std::equal(dist.get(), dist.get() + distSize, coefficients, same));
  check(std::equal(angular.get(), angular.get() + 3, before.v + kAngular, same));
  check(std::equal(scores.get(), scores.get() + n, before.v + kScores, same));
  check(std::equal(preRotation.get(), preRotation.get() + 9, before.v + kPreRotation, same));
  check(std::equal(velocity.get(), velocity.get() + 3, before.v + kVelocity, same));
  check(std::equal(priorPose.get(), priorPose.get() + 12, before.v + kPriorPose, same));
  check(sameCamera(camera, cameraBefore, true));
  return 0;
}
