/*
 * Runs OpenCV's PnP solvers on the caller's arrays and converts the result to an Eigen pose. Both
 * entry points wrap the arrays in Mat headers, let OpenCV fill rvec and tvec, may refine these in
 * place, and end in poseOf. A failed solve returns before that, leaving the outputs as they were.
 */
#include "bench/pnp_opencv.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace pnp {

namespace {

// OpenCV's rotation vector and translation as a pose; true.
bool poseOf(const cv::Mat& rvec, const cv::Mat& tvec, Pose& out) {
  cv::Mat R;
  cv::Rodrigues(rvec, R);
  for (int i = 0; i < 3; ++i) {
    out.T(i) = tvec.at<double>(i);
    for (int j = 0; j < 3; ++j) out.R(i, j) = R.at<double>(i, j);
  }
  return true;
}

}  // namespace

bool solve(Method m, const double* X, const double* q, int n, Pose& out, bool refineLM) {
  // Mats over the caller's storage: no copies of the points.
  const cv::Mat object(n, 3, CV_64F, const_cast<double*>(X));
  // Column-major 2xn has the same memory layout as OpenCV's row-major n x 2, so each row is one
  // point.
  const cv::Mat image(n, 2, CV_64F, const_cast<double*>(q));
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat rvec, tvec;
  const int flag = m == Method::EPnP ? cv::SOLVEPNP_EPNP : cv::SOLVEPNP_SQPNP;
  if (!cv::solvePnP(object, image, K, cv::noArray(), rvec, tvec, false, flag)) return false;
  // Starts from rvec and tvec and overwrites them, so it must run before poseOf.
  if (refineLM) cv::solvePnPRefineLM(object, image, K, cv::noArray(), rvec, tvec);
  return poseOf(rvec, tvec, out);
}

bool solveRobust(Robust r, const double* X, const double* pixels, int n, const Intrinsics& K,
                 Pose& out, int* inliers) {
  const cv::Mat object(n, 3, CV_64F, const_cast<double*>(X));
  const cv::Mat image(n, 2, CV_64F, const_cast<double*>(pixels));
  cv::Mat camera = (cv::Mat_<double>(3, 3) << K.fx, 0, K.cx, 0, K.fy, K.cy, 0, 0, 1);
  const cv::Mat dist(1, 5, CV_64F, const_cast<double*>(K.dist));
  cv::Mat rvec, tvec, in;
  bool ok = false;
  switch (r) {
    case Robust::Defaults:
      ok = cv::solvePnPRansac(object, image, camera, dist, rvec, tvec, false, 100, 8.0f, 0.99, in);
      break;
    case Robust::P3PRefineLM:
      ok = cv::solvePnPRansac(object, image, camera, dist, rvec, tvec, false, 100, 4.0f, 0.99, in,
                              cv::SOLVEPNP_P3P);
      // solvePnPRefineLM needs at least three points; with fewer inliers the RANSAC pose stands.
      if (ok && in.rows >= 3) {
        cv::Mat objectIn(in.rows, 3, CV_64F), imageIn(in.rows, 2, CV_64F);
        for (int i = 0; i < in.rows; ++i) {
          // in lists row indices: for 4, 9, ... rows 4 and 9 become rows 0 and 1 in both Mats,
          // keeping matches paired.
          const int k = in.at<int>(i);
          object.row(k).copyTo(objectIn.row(i));
          image.row(k).copyTo(imageIn.row(i));
        }
        cv::solvePnPRefineLM(objectIn, imageIn, camera, dist, rvec, tvec);
      }
      break;
    case Robust::Usac:
      ok = cv::solvePnPRansac(object, image, camera, dist, rvec, tvec, false, 100, 4.0f, 0.99, in,
                              cv::USAC_DEFAULT);
      break;
  }
  if (!ok) return false;
  // RANSAC's own count, not recounted after refinement.
  if (inliers) *inliers = in.rows;
  return poseOf(rvec, tvec, out);
}

}  // namespace pnp
