#pragma once
// DorvakCamera: a real camera's pixels for dorvak and dorvakRansac. Intrinsics as in OpenCV's
// 3x3 K (zero skew), lens distortion in OpenCV's radial-tangential model and order (k1, k2,
// p1, p2[, k3]), and the sensor's readout: which pixel coordinate is the line a point is read
// at, and in which direction. Standard headers only.
//
// Model: a pixel p has the normalised distorted point d = ((p_x - cx) / fx, (p_y - cy) / fy)
// and the undistorted point n (its ray (n_x, n_y, 1)) with d = distort(n):
//   d_x = n_x (1 + k1 r^2 + k2 r^4 + k3 r^6) + 2 p1 n_x n_y + p2 (r^2 + 2 n_x^2)
//   d_y = n_y (1 + k1 r^2 + k2 r^4 + k3 r^6) + p1 (r^2 + 2 n_y^2) + 2 p2 n_x n_y,
//   r^2 = n_x^2 + n_y^2.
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
  // can be recorded; 0: 2 cy + 1 (Rows) or 2 cx + 1 (Columns), a principal point in the middle.
  int lines = 0;
};

// A camera from OpenCV's K (3x3, row-major as OpenCV writes it: fx 0 cx; 0 fy cy; 0 0 1) and
// distortion (distCount 0, 4 or 5 coefficients k1, k2, p1, p2[, k3]; dist may be null when
// distCount is 0), rows read top to bottom, r0 = cy. Returns InvalidInput, camera unchanged,
// and the reason in *reason (when reason is given) for a K or distortion that
// dorvakCameraProblem rejects.
DorvakStatus dorvakCameraFromK(const double* K, const double* dist, int distCount,
                               DorvakCamera& camera, const char** reason = nullptr);

// Why camera cannot be used, or nullptr when it can: fx, fy not positive, a non-finite
// intrinsic or coefficient, an unknown readout, a reference line that is neither finite nor
// NaN (the default), or lines < 0.
const char* dorvakCameraProblem(const DorvakCamera& camera);
