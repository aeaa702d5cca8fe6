#pragma once
// DorvakCamera: a real camera's pixels for dorvak and dorvakRansac. Intrinsics as in OpenCV's
// 3x3 K (zero skew), lens distortion in one of OpenCV's two models and its coefficient order,
// and the sensor's readout: which pixel coordinate is the line a point is read at, and in
// which direction. Standard headers only.
//
// Model: a pixel p has the normalised distorted point d = ((p_x - cx) / fx, (p_y - cy) / fy)
// and the undistorted point n (its ray (n_x, n_y, 1)) with d = distort(n). The standard model
// (cv::projectPoints), r^2 = n_x^2 + n_y^2:
//   a   = (1 + k1 r^2 + k2 r^4 + k3 r^6) / (1 + k4 r^2 + k5 r^4 + k6 r^6)
//   e_x = n_x a + 2 p1 n_x n_y + p2 (r^2 + 2 n_x^2) + s1 r^2 + s2 r^4
//   e_y = n_y a + p1 (r^2 + 2 n_y^2) + 2 p2 n_x n_y + s3 r^2 + s4 r^4
//   d   = (h_x / h_z, h_y / h_z), h = T (e_x, e_y, 1), T the tilted sensor's projection:
//         T = [c 0 -q_x; 0 c -q_y; 0 0 1] S, S = Ry(tauY) Rx(tauX), (q_x, q_y, c) = S's third
//         column, Rx(a) = [1 0 0; 0 cos a sin a; 0 -sin a cos a],
//         Ry(a) = [cos a 0 -sin a; 0 1 0; sin a 0 cos a] (T = I when tauX = tauY = 0).
// The fisheye model (cv::fisheye::projectPoints, zero skew), theta = atan(r):
//   d = n theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8) / r   (d = n at r = 0).
// Its line is p_y (Rows) or p_x (Columns), and its time is the line's offset from the
// reference line r0 in lines: line - r0, or r0 - line when the readout is reversed (bottom to
// top, right to left). r0 is a pixel coordinate (the image y of a row, the x of a column), in
// either direction; a pose is taken at r0 and its w and t are per line.
#include <limits>

#include "dorvak_status.h"

enum class DorvakReadout { Rows, Columns };

struct DorvakCamera {
  double fx = 0, fy = 0, cx = 0, cy = 0;  // pixels
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
  DorvakReadout readout = DorvakReadout::Rows;
  bool reversed = false;
  // The reference line, a pixel coordinate along the readout; NaN: the principal point's
  // (cy for Rows, cx for Columns).
  double r0 = std::numeric_limits<double>::quiet_NaN();
  // Lines in the frame (image height for Rows, width for Columns), which bounds where a point
  // can be recorded; 0: from the image size (below) when known, else 2 cy + 1 (Rows) or
  // 2 cx + 1 (Columns), a principal point in the middle.
  int lines = 0;
  // OpenCV's further standard-model coefficients: the rational model's denominator (k4-k6),
  // the thin prism (s1-s4) and the tilted sensor (tauX, tauY, radians); 0: none.
  double k4 = 0, k5 = 0, k6 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, tauX = 0, tauY = 0;
  // The fisheye model with k1-k4 in place of the standard one; p1, p2, k5, k6, s1-s4, tauX and
  // tauY must then be 0.
  bool fisheye = false;
  // The image size in pixels as OpenCV's imageSize (width, height), 0 0: unknown. When known
  // it gives the frame's lines (height for Rows, width for Columns), and lines, when also
  // given, must agree with it.
  int width = 0, height = 0;
  // Seconds from one line's readout to the next; NaN: unknown. With it the estimator reports
  // its pose's rates in seconds (DorvakPose::angularVelocity, velocity).
  double lineTime = std::numeric_limits<double>::quiet_NaN();
};

// A camera from OpenCV's K (3x3, row-major as OpenCV writes it: fx 0 cx; 0 fy cy; 0 0 1) and
// distortion in the standard model (distCount 0, 4, 5, 8, 12 or 14 coefficients in OpenCV's
// order k1, k2, p1, p2, k3, k4, k5, k6, s1, s2, s3, s4, tauX, tauY; dist may be null when
// distCount is 0), rows read top to bottom, r0 = cy. Returns InvalidInput, camera unchanged,
// and the reason in *reason (when reason is given) for a K or distortion that
// dorvakCameraProblem rejects, or another count; a K with cx, cy in its last row (a
// transposed K, as MATLAB's IntrinsicMatrix) is named so.
DorvakStatus dorvakCameraFromK(const double* K, const double* dist, int distCount,
                               DorvakCamera& camera, const char** reason = nullptr);

// The same for cv::fisheye's model: dist holds its 4 coefficients k1, k2, k3, k4.
DorvakStatus dorvakFisheyeCameraFromK(const double* K, const double* dist, DorvakCamera& camera,
                                      const char** reason = nullptr);

// Why camera cannot be used, or nullptr when it can: fx, fy not positive, a non-finite
// intrinsic or coefficient, a fisheye camera with a coefficient of the standard model only,
// an unknown readout, a reference line that is neither finite nor NaN (the default),
// lines < 0, an image size with a negative or a single zero side or that disagrees with
// lines, or a line time that is neither positive and finite nor NaN (the default).
const char* dorvakCameraProblem(const DorvakCamera& camera);
