// The camera model against OpenCV's: with w = 0 and t = 0 the recorded pixel is
// cv::projectPoints' pixel, and undistortion is cv::undistortPoints' to 1e-9 px, for every
// lens model (cv::fisheye's functions for the fisheye). OpenCV is a dependency of the tests
// alone; the library links none.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "camera_scene.h"
#include "pose/camera_model.h"
#include "dorvak/dorvak_ransac.h"

using namespace camera_scene;

namespace {

cv::Mat intrinsics(const DorvakCamera& c) {
  return (cv::Mat_<double>(3, 3) << c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1);
}

cv::Mat distortion(const DorvakCamera& c) {
  return (cv::Mat_<double>(1, 5) << c.k1, c.k2, c.p1, c.p2, c.k3);
}

cv::Mat distortion(const Lens& lens) {
  return cv::Mat(1, lens.count, CV_64F, const_cast<double*>(lens.dist)).clone();
}

Setting lensSetting(const Lens& lens) {
  Setting st;
  st.lens = &lens;
  return st;
}

// A still pose at the scene's R and C.
DorvakPose stillPose(const Scene& sc) {
  DorvakPose pose;
  pose.hasCamera = true;
  pose.camera = sc.camera;
  pose.model = DorvakMotion::CameraCentred;
  Eigen::Map<Eigen::Matrix3d>(pose.R) = sc.R;
  Eigen::Map<Eigen::Vector3d>(pose.C) = sc.C;
  Eigen::Map<Eigen::Vector3d>(pose.t).setZero();
  Eigen::Map<Eigen::Vector3d>(pose.w).setZero();
  return pose;
}

void PrintTo(const Lens& lens, std::ostream* os) { *os << lens.name; }

class Lenses : public ::testing::TestWithParam<Lens> {};

std::string lensName(const ::testing::TestParamInfo<Lens>& i) { return i.param.name; }

}  // namespace

TEST_P(Lenses, AStillCameraProjectsAsOpenCV) {
  const Lens& lens = GetParam();
  const Scene sc = makeScene(lensSetting(lens), 73);
  const DorvakPose pose = stillPose(sc);
  cv::Mat R(3, 3, CV_64F), rvec, tvec = (cv::Mat_<double>(3, 1) << sc.C(0), sc.C(1), sc.C(2));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R.at<double>(i, j) = sc.R(i, j);
  cv::Rodrigues(R, rvec);
  const cv::Mat object(sc.n(), 1, CV_64FC3, const_cast<double*>(sc.X.data()));
  std::vector<cv::Point2d> image;
  if (lens.fisheye)
    cv::fisheye::projectPoints(object, image, rvec, tvec, intrinsics(sc.camera), distortion(lens));
  else
    cv::projectPoints(object, rvec, tvec, intrinsics(sc.camera), distortion(lens), image);
  for (int k = 0; k < sc.n(); ++k) {
    double p[2];
    ASSERT_TRUE(dorvakProject(pose, &sc.X[3 * k], p));
    EXPECT_NEAR(p[0], image[k].x, 1e-9) << k;
    EXPECT_NEAR(p[1], image[k].y, 1e-9) << k;
  }
}

TEST_P(Lenses, UndistortionIsOpenCVs) {
  const Lens& lens = GetParam();
  const DorvakCamera c = sensor(lensSetting(lens));
  const dorvak_internal::CameraModel cam = dorvak_internal::cameraModel(c);
  std::vector<cv::Point2d> pixels;
  for (double x = 0; x <= 1279; x += 1279.0 / 8)
    for (double y = 0; y <= 719; y += 719.0 / 6) pixels.emplace_back(x, y);
  std::vector<cv::Point2d> rays;
  // Iterated to its limit: OpenCV's default number of steps stops short of rounding. The
  // fisheye's iteration marks a point it ends by the count as failed (-1e6): its step bound
  // is one it reaches.
  const cv::TermCriteria limit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1000,
                               lens.fisheye ? 1e-15 : 1e-16);
  if (lens.fisheye)
    cv::fisheye::undistortPoints(pixels, rays, intrinsics(c), distortion(lens), cv::noArray(),
                                 cv::noArray(), limit);
  else
    cv::undistortPoints(pixels, rays, intrinsics(c), distortion(lens), cv::noArray(),
                        cv::noArray(), limit);
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    Eigen::Vector2d n;
    ASSERT_TRUE(cam.undistort(Eigen::Vector2d(pixels[k].x, pixels[k].y), n)) << k;
    // Compared in pixels, at the focal lengths.
    EXPECT_NEAR(n(0) * c.fx, rays[k].x * c.fx, 1e-9) << k;
    EXPECT_NEAR(n(1) * c.fy, rays[k].y * c.fy, 1e-9) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(CameraOpenCV, Lenses, ::testing::ValuesIn(kLenses), lensName);

TEST(CameraOpenCV, AStillCameraProjectsAsProjectPoints) {
  for (double k3 : {0.0, 0.01}) {
    Setting st;
    Scene sc = makeScene(st, 71);
    sc.camera.k3 = k3;
    DorvakPose pose;
    pose.hasCamera = true;
    pose.camera = sc.camera;
    pose.model = DorvakMotion::CameraCentred;
    Eigen::Map<Eigen::Matrix3d>(pose.R) = sc.R;
    Eigen::Map<Eigen::Vector3d>(pose.C) = sc.C;
    Eigen::Map<Eigen::Vector3d>(pose.t).setZero();
    Eigen::Map<Eigen::Vector3d>(pose.w).setZero();
    cv::Mat R(3, 3, CV_64F), rvec, tvec = (cv::Mat_<double>(3, 1) << sc.C(0), sc.C(1), sc.C(2));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R.at<double>(i, j) = sc.R(i, j);
    cv::Rodrigues(R, rvec);
    const cv::Mat object(sc.n(), 3, CV_64F, sc.X.data());
    std::vector<cv::Point2d> image;
    cv::projectPoints(object, rvec, tvec, intrinsics(sc.camera), distortion(sc.camera), image);
    for (int k = 0; k < sc.n(); ++k) {
      double p[2];
      ASSERT_TRUE(dorvakProject(pose, &sc.X[3 * k], p));
      EXPECT_NEAR(p[0], image[k].x, 1e-8) << k;
      EXPECT_NEAR(p[1], image[k].y, 1e-8) << k;
    }
  }
}

TEST(CameraOpenCV, UndistortionIsUndistortPoints) {
  const DorvakCamera c = sensor(Setting{});
  const dorvak_internal::CameraModel cam = dorvak_internal::cameraModel(c);
  std::vector<cv::Point2d> pixels;
  for (double x = 0; x <= 1279; x += 1279.0 / 8)
    for (double y = 0; y <= 719; y += 719.0 / 6) pixels.emplace_back(x, y);
  std::vector<cv::Point2d> rays;
  // Iterated to its limit: OpenCV's default of 5 fixed-point steps stops short of rounding.
  cv::undistortPoints(pixels, rays, intrinsics(c), distortion(c), cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1000,
                                       1e-16));
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    Eigen::Vector2d n;
    ASSERT_TRUE(cam.undistort(Eigen::Vector2d(pixels[k].x, pixels[k].y), n));
    // Compared in pixels, at the focal lengths.
    EXPECT_NEAR(n(0) * c.fx, rays[k].x * c.fx, 1e-9) << k;
    EXPECT_NEAR(n(1) * c.fy, rays[k].y * c.fy, 1e-9) << k;
  }
}
