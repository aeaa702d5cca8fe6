// Priors and the pose's covariance on seeded scenes of tests/ransac_scene.h (1 px noise):
//   calibration  on constant-motion scenes, each error of the pose found over the standard
//                deviation its covariance predicts: the median of |error| / sd per component
//                of rotation, C and w, over 0.674 (the median of |z| for a Gaussian), so that
//                1 is calibrated; and the median of the Mahalanobis distance of each block of
//                three over 1.538 (the median of a chi with 3 degrees of freedom)
//   gyroscope    cameras that do not turn, with and without a gyroscope reading 0 +- 0: scenes
//                the call without it solves (rotation within 1 deg) that the call with it
//                loses, and the median errors; on building corners (inliers on two walls at
//                right angles) OpenCV's P3P + solvePnPRefineLM on the same data alongside.
//   prior pose   the last frame's pose as a prior: solved scenes, samples and errors with
//                and without it.
// Usage: prior_eval [seeds [first [derotatedWidening]]]: 40 seeds a setting by default, the
// scenes' seeds moved by first (0), SearchTuning's derotatedWidening (its default).
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/pnp_opencv.h"
#include "dorvak/dorvak_ransac.h"
#include "robust/search_tuning.h"
#include "tests/ransac_scene.h"

using namespace ransac_scene;

namespace {

dorvak_internal::SearchTuning tuning;
std::uint64_t seedBase = 0;

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t k = v.size() / 2;
  return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

Mat3 rot(const DorvakPose& p) { return Eigen::Map<const Mat3>(p.R); }
Vec3 vec(const double* p) { return Eigen::Map<const Vec3>(p); }

void calibration(int seeds) {
  std::printf("covariance calibration (median |e|/sd / 0.674; median Mahalanobis / 1.538)\n");
  std::printf("%6s %6s %8s | %7s %7s %7s | %7s %7s %7s | %5s\n", "points", "deg/fr", "outliers",
              "rot", "C", "w", "rot3", "C3", "w3", "poses");
  for (int points : {100, 1000})
    for (double degrees : {10.0, 20.0, 30.0})
      for (double outliers : {0.0, 0.5}) {
        std::vector<double> z[3], mahal[3];
        int poses = 0;
        for (int seed = 0; seed < seeds; ++seed) {
          Setting st;
          st.truth = Truth::CameraTurning;
          st.points = points;
          st.degreesPerFrame = degrees;
          st.noisePx = 1;
          st.outlierShare = outliers;
          const Scene sc = makeScene(st, seedBase + 5000 + seed);
          DorvakRansacOptions o;
          o.seed = seed;
          const DorvakPose p =
              dorvak_internal::tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
          if (!p.ok || p.covariance.size() != 225) continue;
          const Eigen::Map<const Eigen::Matrix<double, 15, 15>> cov(p.covariance.data());
          const Eigen::AngleAxisd d(sc.R * rot(p).transpose());
          const Vec3 e[3] = {d.angle() * d.axis(), sc.C - vec(p.C), sc.w - vec(p.w)};
          if (d.angle() > 0.0175) continue;  // a failure, not an error the covariance describes
          ++poses;
          const int block[3] = {0, 3, 6};
          for (int b = 0; b < 3; ++b) {
            const Mat3 S = cov.block<3, 3>(block[b], block[b]);
            for (int i = 0; i < 3; ++i) z[b].push_back(std::abs(e[b](i)) / std::sqrt(S(i, i)));
            mahal[b].push_back(std::sqrt(e[b].dot(S.ldlt().solve(e[b]))));
          }
        }
        std::printf("%6d %6.0f %8.0f%% | %7.2f %7.2f %7.2f | %7.2f %7.2f %7.2f | %5d\n", points,
                    degrees, 100 * outliers, median(z[0]) / 0.674, median(z[1]) / 0.674,
                    median(z[2]) / 0.674, median(mahal[0]) / 1.538, median(mahal[1]) / 1.538,
                    median(mahal[2]) / 1.538, poses);
      }
}

void gyroscope(int seeds) {
  std::printf("\ngyroscope 0 +- 0 on cameras that do not turn (solved: within 1 deg)\n");
  std::printf("%7s %6s %8s %5s | %6s %6s %5s | %9s %9s %9s\n", "scene", "points", "outliers",
              "kind", "plain", "gyro", "lost", "med plain", "med gyro", "med cv");
  const Vec3 zero = Vec3::Zero();
  // Scenes: moving at 0.1 or 0.5 units per frame (the camera 7 from the points), or at rest
  // before a building corner.
  const char* kinds[] = {"0.1/fr", "0.5/fr", "corner"};
  for (int kind = 0; kind < 3; ++kind)
    for (int points : {20, 100, 1000})
      for (double outliers : {0.3, 0.5, 0.6, 0.7, 0.8})
        for (bool structured : {false, true}) {
          const bool corner = kind == 2;
          // A cluster of wrong matches larger than the inliers is the better explanation;
          // 20 points at more than 30 % outliers leave fewer than the 12 inliers a pose needs.
          if (structured && outliers / 2 >= 1 - outliers) continue;
          if ((points == 20) != (outliers < 0.4)) continue;
          int plainSolved = 0, gyroSolved = 0, lost = 0;
          std::vector<double> plainErr, gyroErr, cvErr;
          for (int seed = 0; seed < seeds; ++seed) {
            Setting st;
            st.truth = Truth::CameraTurning;
            st.points = points;
            st.degreesPerFrame = 0;
            st.speedPerFrame = corner ? 0 : kind == 0 ? 0.1 : 0.5;
            st.noisePx = 1;
            st.outlierShare = outliers;
            st.structured = structured;
            Scene sc = makeScene(st, seedBase + 9000 + seed);
            if (corner) placeOnCorner(sc, 1, seedBase + seed);
            DorvakRansacOptions o;
            o.seed = seed;
            const DorvakPose plain =
                dorvak_internal::tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
            o.angularVelocity = zero.data();
            const DorvakPose gyro =
                dorvak_internal::tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
            const double ep = plain.ok ? rotationErrorDeg(rot(plain), sc) : 180;
            const double eg = gyro.ok ? rotationErrorDeg(rot(gyro), sc) : 180;
            plainErr.push_back(ep);
            gyroErr.push_back(eg);
            plainSolved += ep < 1;
            gyroSolved += eg < 1;
            lost += ep < 1 && !(eg < 1);
            if (corner) {
              std::vector<double> px(sc.u.size());
              for (std::size_t i = 0; i < px.size(); ++i) px[i] = kFocal * sc.u[i];
              pnp::Intrinsics K;
              K.fx = K.fy = kFocal;
              pnp::Pose cv;
              cvErr.push_back(
                  pnp::solveRobust(pnp::Robust::P3PRefineLM, sc.X.data(), px.data(), sc.n(), K, cv)
                      ? rotationErrorDeg(cv.R, sc)
                      : 180);
            }
          }
          std::printf("%7s %6d %7.0f%% %5s | %6d %6d %5d | %9.3f %9.3f %9.3f\n", kinds[kind],
                      points, 100 * outliers, structured ? "str" : "unif", plainSolved, gyroSolved,
                      lost, median(plainErr), median(gyroErr), median(cvErr));
        }
}

// The last frame's pose as a prior: 1 deg and 0.02 units (a few pixels) off in random
// directions, with uncertainties 0.02 rad and 0.05; samples drawn, solved scenes (within 1 deg)
// and median rotation errors with and without it.
void priorPose(int seeds) {
  std::printf("\nprior pose 1 deg and 0.02 off (uncertainty 0.02 rad, 0.05), 10 deg/frame\n");
  std::printf("%6s %8s | %7s %7s | %9s %9s | %9s %9s\n", "points", "outliers", "plain", "prior",
              "samples", "samples", "med plain", "med prior");
  for (int points : {100, 1000})
    for (double outliers : {0.5, 0.8, 0.9}) {
      int plainSolved = 0, priorSolved = 0;
      double plainSamples = 0, priorSamples = 0;
      std::vector<double> plainErr, priorErr;
      for (int seed = 0; seed < seeds; ++seed) {
        Setting st;
        st.truth = Truth::CameraTurning;
        st.points = points;
        st.degreesPerFrame = 10;
        st.noisePx = 1;
        st.outlierShare = outliers;
        const Scene sc = makeScene(st, seedBase + 13000 + seed);
        std::mt19937_64 rng(seedBase + seed);
        Eigen::Matrix<double, 3, 4> pose;
        pose << rotation(kPi / 180 * randomDirection(rng)) * sc.R,
            sc.C + 0.02 * randomDirection(rng);
        DorvakRansacOptions o;
        o.seed = seed;
        const DorvakPose plain =
            dorvak_internal::tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
        o.priorPose = pose.data();
        o.priorRotationUncertainty = 0.02;
        o.priorCUncertainty = 0.05;
        const DorvakPose prior =
            dorvak_internal::tunedRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0, o, tuning);
        const double ep = plain.ok ? rotationErrorDeg(rot(plain), sc) : 180;
        const double eq = prior.ok ? rotationErrorDeg(rot(prior), sc) : 180;
        plainSolved += ep < 1;
        priorSolved += eq < 1;
        plainErr.push_back(ep);
        priorErr.push_back(eq);
        plainSamples += plain.iterations / static_cast<double>(seeds);
        priorSamples += prior.iterations / static_cast<double>(seeds);
      }
      std::printf("%6d %7.0f%% | %7d %7d | %9.0f %9.0f | %9.3f %9.3f\n", points, 100 * outliers,
                  plainSolved, priorSolved, plainSamples, priorSamples, median(plainErr),
                  median(priorErr));
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 40;
  if (argc > 2) seedBase = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) tuning.derotatedWidening = std::atof(argv[3]);
  calibration(seeds);
  gyroscope(seeds);
  priorPose(seeds);
  return 0;
}
