/*
 * Solves for a global-shutter pose with OpenCV's solvePnP and turns its rotation vector into the
 * matrix of Pose; out stays untouched when the solver reports failure.
 */
#include "bench/pnp_opencv.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace pnp {

bool solve(Method m, const double* X, const double* q, int n, Pose& out) {
  // Mats over the caller's storage: no copies of the points.
  const cv::Mat object(n, 3, CV_64F, const_cast<double*>(X));
  // Column-major 2xn and OpenCV's row-major n x 2 order the numbers identically: x0, y0, x1, y1.
  const cv::Mat image(n, 2, CV_64F, const_cast<double*>(q));
  const cv::Mat K = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat rvec, tvec;
  const int flag = m == Method::EPnP ? cv::SOLVEPNP_EPNP : cv::SOLVEPNP_SQPNP;
  if (!cv::solvePnP(object, image, K, cv::noArray(), rvec, tvec, false, flag)) return false;
  cv::Mat R;
  cv::Rodrigues(rvec, R);
  for (int i = 0; i < 3; ++i) {
    out.T(i) = tvec.at<double>(i);
    for (int j = 0; j < 3; ++j) out.R(i, j) = R.at<double>(i, j);
  }
  return true;
}

}  // namespace pnp
