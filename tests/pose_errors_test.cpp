// What the estimator says about each correspondence and about a failed call: the per-point
// errors under the returned pose, the correspondences it leaves out (non-finite values,
// pixels without a ray) and the reasons it gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera_scene.h"
#include "dorvak/dorvak_ransac.h"
#include "ransac_scene.h"
#include "robust/pose_reason.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call's data: calibrated points at r0, or pixels of a camera.
struct Data {
  std::vector<double> X, image;
  double r0 = 0;
  bool hasCamera = false;
  DorvakCamera camera;
  int n() const { return static_cast<int>(X.size() / 3); }
  DorvakPose ransac(const DorvakRansacOptions& o = {}) const {
    return hasCamera ? dorvakRansac(X.data(), image.data(), n(), camera, o)
                     : dorvakRansac(X.data(), image.data(), n(), r0, o);
  }
};

// A camera turning at 20 deg/frame, 0.5 px of noise, a quarter of the matches wrong.
template <class Setting>
Setting moving() {
  Setting st;
  st.degreesPerFrame = 20;
  st.noisePx = 0.5;
  st.outlierShare = 0.25;
  return st;
}

Data calibrated() {
  const auto sc = ransac_scene::makeScene(moving<ransac_scene::Setting>(), 11);
  return {sc.X, sc.u, sc.r0, false, {}};
}

Data withCamera() {
  const auto sc = camera_scene::makeScene(moving<camera_scene::Setting>(), 12);
  return {sc.X, sc.pixels, 0, true, sc.camera};
}

Data dataOf(bool camera) { return camera ? withCamera() : calibrated(); }

// data without the correspondences in `out` (ascending), and the input index of each kept one.
Data without(const Data& d, const std::vector<int>& out, std::vector<int>& kept) {
  Data r = d;
  r.X.clear();
  r.image.clear();
  kept.clear();
  for (int k = 0, next = 0; k < d.n(); ++k) {
    if (next < static_cast<int>(out.size()) && out[next] == k) {
      ++next;
      continue;
    }
    kept.push_back(k);
    r.X.insert(r.X.end(), d.X.begin() + 3 * k, d.X.begin() + 3 * k + 3);
    r.image.insert(r.image.end(), d.image.begin() + 2 * k, d.image.begin() + 2 * k + 2);
  }
  return r;
}

double thresholdOf(const Data& d, const DorvakRansacOptions& o) {
  return d.hasCamera ? o.pixelThreshold : o.threshold;
}

std::string reasonOf(const DorvakPose& p) { return p.reason ? p.reason : ""; }

}  // namespace

// Each finite error is the distance of the pose's projection from the observation, within the
// threshold exactly for the inliers; NaN where the pose projects nothing (a point behind it).
// In every model, the Linearised one too, whose selection takes a distorted camera linear
// about each observed ray (its rms is of those errors, the same to about 1e-4 px).
TEST(PoseErrors, AreEachPointsReprojectionErrorAndDecideTheInliers) {
  const DorvakMotion models[] = {DorvakMotion::CameraCentred, DorvakMotion::Exact,
                                 DorvakMotion::Linearised};
  for (bool camera : {false, true}) {
    for (DorvakMotion model : models) {
      SCOPED_TRACE(std::string(camera ? "camera, model " : "calibrated, model ") +
                   std::to_string(static_cast<int>(model)));
      Data d = dataOf(camera);
      // A point mirrored through the origin, far behind the camera.
      for (int i = 0; i < 3; ++i) d.X[3 * 5 + i] *= -30;
      DorvakRansacOptions o;
      o.model = model;
      const DorvakPose p = d.ransac(o);
      ASSERT_TRUE(p.ok);
      ASSERT_EQ(p.errors.size(), static_cast<std::size_t>(d.n()));
      std::vector<bool> inlier(d.n(), false);
      for (int k : p.inliers) inlier[k] = true;
      double sumSquares = 0;
      for (int k = 0; k < d.n(); ++k) {
        double q[2];
        const bool projects = dorvakProject(p, &d.X[3 * k], q);
        const double e = p.errors[k];
        ASSERT_EQ(std::isnan(e), !projects) << k;
        EXPECT_EQ(inlier[k], e <= thresholdOf(d, o)) << k;
        if (inlier[k]) sumSquares += e * e;
        if (projects) {
          EXPECT_NEAR(e, std::hypot(q[0] - d.image[2 * k], q[1] - d.image[2 * k + 1]),
                      1e-9 * (camera ? 1 : 1e-3) + 1e-9 * e)
              << k;
        }
      }
      EXPECT_TRUE(std::isnan(p.errors[5]));
      const bool linearisedCamera = camera && model == DorvakMotion::Linearised;
      EXPECT_NEAR(std::sqrt(sumSquares / p.inliers.size()), p.rms,
                  (linearisedCamera ? 1e-3 : 1e-12) * p.rms);
    }
  }
}

// A camera of fewer lines than its pixels span: a Linearised pose, whose selection takes the
// distorted camera linear and sees no frame, keeps no inlier that it cannot project within
// the frame (each inlier's error is finite and within the threshold).
TEST(PoseErrors, NoInlierOutsideTheFrame) {
  for (int lines : {400, 500}) {
    SCOPED_TRACE(lines);
    Data d = withCamera();
    d.camera.lines = lines;
    DorvakRansacOptions o;
    o.model = DorvakMotion::Linearised;
    const DorvakPose estimated = d.ransac(o);
    ASSERT_TRUE(estimated.ok);  // of the points within the frame
    const DorvakPose refined = dorvakRefine(estimated, d.X.data(), d.image.data(), d.n(), o);
    for (const DorvakPose& p : {estimated, refined}) {
      ASSERT_EQ(p.errors.size(), p.ok ? static_cast<std::size_t>(d.n()) : 0);
      int unprojected = 0;
      for (double e : p.errors) unprojected += std::isnan(e);
      for (int k : p.inliers) EXPECT_LE(p.errors[k], o.pixelThreshold) << k;
      if (p.ok) {
        EXPECT_GT(unprojected, 0);
      }
    }
  }
}

// A correspondence with a NaN or an infinity is left out: the call is the call without it,
// bit for bit, with the indices of the input, the point counted, never an inlier, its error
// NaN. The same for the refinement.
TEST(LeftOut, NonFiniteCorrespondencesAreAsIfAbsent) {
  struct Case {
    const char* name;
    bool camera;
    bool inImage;  // the image point spoilt, else X
    double value;
  };
  const Case cases[] = {{"NaNInX", false, false, kNaN},
                        {"InfinityInU", false, true, kInf},
                        {"NaNInXWithCamera", true, false, kNaN},
                        {"NaNPixel", true, true, kNaN}};
  const std::vector<int> spoilt = {3, 17, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Data clean = dataOf(c.camera);
    Data d = clean;
    for (int k : spoilt) (c.inImage ? d.image[2 * k + 1] : d.X[3 * k + 2]) = c.value;
    std::vector<int> kept;
    const Data rest = without(clean, spoilt, kept);
    const DorvakPose p = d.ransac(), q = rest.ransac();
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(p.leftOut, 3);
    EXPECT_EQ(std::memcmp(p.R, q.R, sizeof p.R), 0);
    EXPECT_EQ(std::memcmp(p.w, q.w, sizeof p.w), 0);
    std::vector<int> mapped;
    for (int k : q.inliers) mapped.push_back(kept[k]);
    EXPECT_EQ(p.inliers, mapped);
    for (int k : spoilt) EXPECT_TRUE(std::isnan(p.errors[k])) << k;
    for (std::size_t j = 0; j < kept.size(); ++j)
      EXPECT_EQ(std::isnan(p.errors[kept[j]]) ? -1 : p.errors[kept[j]],
                std::isnan(q.errors[j]) ? -1 : q.errors[j]);
    const DorvakPose r = dorvakRefine(p, d.X.data(), d.image.data(), d.n());
    const DorvakPose s = dorvakRefine(q, rest.X.data(), rest.image.data(), rest.n());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.leftOut, 3);
    EXPECT_EQ(std::memcmp(r.R, s.R, sizeof r.R), 0);
    for (int k : spoilt) EXPECT_TRUE(std::isnan(r.errors[k]));
  }
}

// Calls that cannot give a pose for a reason the status does not tell: the reason names it.
TEST(Reasons, SayWhatTheDataOrOptionsMiss) {
  struct Case {
    const char* name;
    bool camera;
    void (*spoil)(Data&, DorvakRansacOptions&);
    DorvakStatus status;
    const char* says;
    int leftOut;
  };
  const Case cases[] = {
      {"AllButFiveNotFinite", false, [](Data& d, DorvakRansacOptions&) {
         for (int k = 5; k < d.n(); ++k) d.X[3 * k] = kNaN;
       }, DorvakStatus::TooFewInliers, "too few points are left", 95},
      {"FewerThanMinInliersLeft", true, [](Data& d, DorvakRansacOptions& o) {
         o.minInliers = 60;
         for (int k = 0; k < 50; ++k) d.image[2 * k] = kInf;
       }, DorvakStatus::TooFewInliers, "value that is not finite", 50},
      {"EveryPointNotFinite", false, [](Data& d, DorvakRansacOptions&) {
         for (double& u : d.image) u = kNaN;
       }, DorvakStatus::TooFewInliers, "every point was left out", 100},
      {"EveryPixelWithoutARay", true, [](Data& d, DorvakRansacOptions&) {
         // distort(r) = r (1 - 0.9 r^2) is at most 0.385: no pixel 500 px out has a ray.
         d.camera.k1 = -0.9;
         d.camera.k2 = d.camera.p1 = d.camera.p2 = 0;
         for (int k = 0; k < d.n(); ++k) d.image[2 * k] = 652 + (k % 2 ? 500 : -500);
       }, DorvakStatus::TooFewInliers, "no pixel's undistortion converges", 100},
      {"ThresholdNotBelowTheSpread", false, [](Data&, DorvakRansacOptions& o) {
         o.threshold = 10;
       }, DorvakStatus::InvalidOptions, "RMS distance of the image points", 0},
      {"FloorAboveThePoints", false, [](Data& d, DorvakRansacOptions& o) {
         o.minInliers = d.n() + 1;
       }, DorvakStatus::InvalidOptions, "more inliers are asked for", 0},
      {"ScoreNotFinite", true, [](Data& d, DorvakRansacOptions& o) {
         static std::vector<double> scores;
         scores.assign(d.n(), 1.0);
         scores[9] = kNaN;
         o.matchScores = scores.data();
       }, DorvakStatus::InvalidOptions, "match score is not finite", 0},
      {"CalibratedThresholdWithCamera", true, [](Data&, DorvakRansacOptions& o) {
         o.pixelThreshold = 4e-3;
       }, DorvakStatus::InvalidOptions, "under 0.1 px", 0},
      {"PixelsWithoutCamera", true, [](Data& d, DorvakRansacOptions& o) {
         d.hasCamera = false;
         d.r0 = d.camera.cy;
         o.maxIterations = 300;
       }, DorvakStatus::TooFewInliers, "spread like pixels", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = dataOf(c.camera);
    DorvakRansacOptions o;
    c.spoil(d, o);
    const DorvakPose p = d.ransac(o);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.status, c.status) << dorvakStatusText(p.status);
    EXPECT_NE(reasonOf(p).find(c.says), std::string::npos) << reasonOf(p);
    EXPECT_TRUE(p.inliers.empty());
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.leftOut, c.leftOut);
    // The bindings' sentence: with the count where too few are left.
    const std::string text = dorvak_internal::reasonText(p, d.n());
    const std::string count = ": " + std::to_string(c.leftOut) + " of the 100 points";
    const bool some = reasonOf(p).find("too few points are left") == 0;
    EXPECT_EQ(text, reasonOf(p) + (some ? count : ""));
  }
  // A pose found gives no reason; the pixel threshold's floor holds for the refinement too.
  const Data d = withCamera();
  const DorvakPose p = d.ransac();
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.reason, nullptr);
  DorvakRansacOptions fine;
  fine.pixelThreshold = 0.05;
  const DorvakPose r = dorvakRefine(p, d.X.data(), d.image.data(), d.n(), fine);
  EXPECT_EQ(r.status, DorvakStatus::InvalidOptions);
  EXPECT_NE(reasonOf(r).find("under 0.1 px"), std::string::npos);
}
