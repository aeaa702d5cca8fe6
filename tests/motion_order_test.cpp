// Motion orders end to end: the order Auto keeps for a still board, a turning camera and an
// accelerating one (with the truth among the results), and the accelerating pose's
// projection and refinement round trip.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <string>

#include "ransac_scene.h"
#include "dorvak/dorvak_camera.h"
#include "dorvak/dorvak_ransac.h"

using namespace ransac_scene;

namespace {

struct OrderCase {
  const char* name;
  double degreesPerFrame, accelerationPerFrame, speedPerFrame;
  bool planar;
  DorvakMotionOrder kept;
  double degrees;  // the largest rotation error allowed
};

// 1 px noise, 30 % outliers; the accelerating camera's turn rate changes by half over the
// frame. On the board w and t are barely determined: a fit with them takes up the noise. A
// camera turning before a board is determined only along a flat valley (1-2.4 deg off at
// these seeds with Constant too): there a, poorly determined as well, must not be kept.
const OrderCase kOrders[] = {
    {"StillBoard", 0, 0, 0, true, DorvakMotionOrder::Still, 0.25},
    {"StillCamera", 0, 0, 0, false, DorvakMotionOrder::Still, 0.25},
    {"Turning", 30, 0, 0.05, false, DorvakMotionOrder::Constant, 0.25},
    {"TurningBoard", 30, 0, 0.05, true, DorvakMotionOrder::Constant, 2.5},
    {"Accelerating", 30, 15, 0.05, false, DorvakMotionOrder::Accelerating, 0.25},
};

class Orders : public ::testing::TestWithParam<OrderCase> {};
std::string orderName(const ::testing::TestParamInfo<OrderCase>& i) { return i.param.name; }

Setting settingOf(const OrderCase& c, int points) {
  Setting st;
  st.points = points;
  st.degreesPerFrame = c.degreesPerFrame;
  st.accelerationPerFrame = c.accelerationPerFrame;
  st.speedPerFrame = c.speedPerFrame;
  st.planar = c.planar;
  st.noisePx = 1;
  st.outlierShare = 0.3;
  return st;
}

DorvakPose truthPose(const Scene& sc) {
  DorvakPose p;
  Eigen::Map<Eigen::Matrix3d>(p.R) = sc.R;
  Eigen::Map<Eigen::Vector3d>(p.C) = sc.C;
  Eigen::Map<Eigen::Vector3d>(p.t) = sc.t;
  Eigen::Map<Eigen::Vector3d>(p.w) = sc.w;
  Eigen::Map<Eigen::Vector3d>(p.a) = sc.a;
  p.motionOrder = DorvakMotionOrder::Accelerating;
  p.r0 = sc.r0;
  return p;
}

}  // namespace

// The order kept on five seeds each, the pose near the truth (w within 1.5 deg/frame where it
// moves, off the board), a zero where the order holds it; dorvakRefine with Auto keeps the
// same.
TEST_P(Orders, AutoKeepsTheSimplestMotionTheDataSupport) {
  const OrderCase& c = GetParam();
  for (int seed = 1; seed <= 5; ++seed) {
    const Scene sc = makeScene(settingOf(c, 200), seed);
    const DorvakPose p = dorvakRansac(sc.X.data(), sc.u.data(), sc.n(), sc.r0);
    ASSERT_TRUE(p.ok) << seed;
    EXPECT_EQ(p.motionOrder, c.kept) << seed;
    const Eigen::Map<const Eigen::Matrix3d> R(p.R);
    EXPECT_LT(rotationErrorDeg(R, sc), c.degrees) << seed;
    const Eigen::Map<const Eigen::Vector3d> w(p.w), t(p.t), a(p.a);
    const double perFrame = kFrame * 180 / kPi;
    if (c.kept == DorvakMotionOrder::Still) {
      EXPECT_EQ(w.norm() + t.norm(), 0) << seed;
    } else if (!c.planar) {
      EXPECT_LT((w - sc.w).norm() * perFrame, 1.5) << seed;
    }
    if (c.kept != DorvakMotionOrder::Accelerating) {
      EXPECT_EQ(a.norm(), 0) << seed;
    } else {
      EXPECT_LT((a - sc.a).norm() * kFrame * perFrame, 0.5 * c.accelerationPerFrame) << seed;
    }
    // The covariance holds what the order holds: (d, C, w, t, a), w t a of a Still pose and a
    // of a Constant one have no variance; what is fitted has a finite one.
    ASSERT_EQ(p.covariance.size(), 225u) << seed;
    const Eigen::Map<const Eigen::Matrix<double, 15, 15>> cov(p.covariance.data());
    const int fitted = c.kept == DorvakMotionOrder::Still      ? 6
                       : c.kept == DorvakMotionOrder::Constant ? 12
                                                               : 15;
    for (int i = 0; i < 15; ++i) {
      if (i < fitted && !(c.planar && i >= 6)) {
        EXPECT_TRUE(cov(i, i) > 0 && std::isfinite(cov(i, i))) << seed << " " << i;
      }
      if (i >= fitted) {
        EXPECT_EQ(cov.row(i).norm() + cov.col(i).norm(), 0) << seed << " " << i;
      }
    }
    const DorvakPose again = dorvakRefine(p, sc.X.data(), sc.u.data(), sc.n());
    ASSERT_TRUE(again.ok) << seed;
    EXPECT_EQ(again.motionOrder, c.kept) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(MotionOrder, Orders, ::testing::ValuesIn(kOrders), orderName);

// An accelerating pose projects each point to its noise-free observation, and refinement in
// that order from a pose a degree and a quarter of the acceleration off returns to it; asked
// for Constant it keeps no acceleration, and an order that is none is refused.
TEST(MotionOrder, AcceleratingPoseProjectsAndRefinesToTheTruth) {
  Setting st;
  st.degreesPerFrame = 30;
  st.accelerationPerFrame = 15;
  const Scene sc = makeScene(st, 9);
  const DorvakPose truth = truthPose(sc);
  for (int k = 0; k < sc.n(); ++k) {
    double q[2];
    ASSERT_TRUE(dorvakProject(truth, &sc.X[3 * k], q));
    EXPECT_NEAR(q[0], sc.u[2 * k], 1e-12);
    EXPECT_NEAR(q[1], sc.u[2 * k + 1], 1e-12);
  }
  DorvakPose start = truth;
  Eigen::Map<Eigen::Matrix3d>(start.R) = rotation(Eigen::Vector3d(0.01, -0.01, 0.005)) * sc.R;
  Eigen::Map<Eigen::Vector3d>(start.a) = 1.25 * sc.a;
  DorvakRansacOptions o;
  o.motionOrder = DorvakMotionOrder::Accelerating;
  o.threshold = 0.1;
  const DorvakPose p = dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), o);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.motionOrder, DorvakMotionOrder::Accelerating);
  EXPECT_LT(rotationErrorDeg(Eigen::Map<const Eigen::Matrix3d>(p.R), sc), 1e-8);
  EXPECT_LT((Eigen::Map<const Eigen::Vector3d>(p.a) - sc.a).norm(), 1e-6 * sc.a.norm());
  o.motionOrder = DorvakMotionOrder::Constant;
  const DorvakPose constant = dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), o);
  ASSERT_TRUE(constant.ok);
  EXPECT_EQ(constant.motionOrder, DorvakMotionOrder::Constant);
  EXPECT_EQ(Eigen::Map<const Eigen::Vector3d>(constant.a).norm(), 0);
  o.motionOrder = static_cast<DorvakMotionOrder>(7);
  EXPECT_EQ(dorvakRefine(start, sc.X.data(), sc.u.data(), sc.n(), o).status,
            DorvakStatus::InvalidOptions);
}

// Where a fast, changing turn lets the sensor cross a point's image three times, the pixel is
// where it first does (line 46 of 720; the later crossings near lines 700 and 761, which the
// search from the global-shutter line reaches first): a camera turning at 40 deg/frame about
// an axis near its x axis, the rate changing by a third over the frame, and a lens.
TEST(MotionOrder, AcceleratingPoseGivesTheFirstCrossing) {
  const double K[9] = {1031.9998429346651, 0, 603.98622980938421,
                       0, 1024.1600899041805, 374.94773964154666, 0, 0, 1};
  const double dist[5] = {-0.077024629554836438, -0.028235617104474316, 0.00012987301663271362,
                          -0.00042457573659420778, 0};
  DorvakPose p;
  ASSERT_EQ(dorvakCameraFromK(K, dist, 5, p.camera), DorvakStatus::Ok);
  p.camera.lines = 720;
  p.hasCamera = true;
  p.r0 = p.camera.r0;
  p.motionOrder = DorvakMotionOrder::Accelerating;
  const double R[9] = {0.78913229405283158,  -0.47941877701323693, 0.38396335597299835,
                       0.23794554974435173,  0.81491826519956523,  0.5284790784893848,
                       -0.56626154543618223, -0.32567753574857328, 0.7571538845366661};
  const double C[3] = {-1.9424852085965154, 0.28283999840048624, 1.2618847012780448};
  const double t[3] = {-5.2284263716157814e-05, 0.00010326990134140682, -3.4973284150618439e-05};
  const double w[3] = {-0.00094505378122446994, -0.00010280658571709342,
                       -0.00019100098976298775};
  const double a[3] = {1.7459389674194123e-07, -5.5177257781281059e-07, 3.4419087796601547e-07};
  std::copy(R, R + 9, p.R);
  std::copy(C, C + 3, p.C);
  std::copy(t, t + 3, p.t);
  std::copy(w, w + 3, p.w);
  std::copy(a, a + 3, p.a);
  const double X[3] = {9.3593624847924275, 11.118058541217163, 14.365813441113765};
  double q[2];
  ASSERT_TRUE(dorvakProject(p, X, q));
  EXPECT_NEAR(q[0], 620.03308483979367, 1e-6);
  EXPECT_NEAR(q[1], 46.261732584480285, 1e-6);
}
