#pragma once
// How the estimator reads an image point: a camera (dorvak/dorvak_camera.h) in the form its
// inner loops use. Image points are compared in the camera's pixels, and a point the motion
// projects is recorded at the line the sensor reads when the point's distorted image lies on it.
//
// Times are in the solver's unit: time = sign (line - r0) / f, f the focal length along the
// readout (fy for rows, fx for columns), so that the solver sees times of the size of the
// normalised coordinates; w and t per pixel line are those per solver unit divided by f.
// The calibrated call is the camera with K = I, no distortion and lines along the first
// coordinate: pixels are the calibrated points u and the time is u1 - r0.
#include <Eigen/Core>

#include <limits>

#include "dorvak/dorvak_camera.h"

namespace dorvak_internal {

struct CameraModel {
  // Classic: the standard model's first five coefficients alone; Standard: any of its others
  // too; Fisheye: cv::fisheye's model (k1-k4).
  enum class Lens { Classic, Standard, Fisheye };
  double fx = 1, fy = 1, cx = 0, cy = 0;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
  double k4 = 0, k5 = 0, k6 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  Eigen::Matrix3d tilt = Eigen::Matrix3d::Identity();  // T of dorvak_camera.h
  bool tilted = false;
  Lens lens = Lens::Classic;
  bool distorted = false;  // distort() is not the identity
  int axis = 0;      // the pixel coordinate that is the line
  double sign = 1;   // -1 for a readout towards lower coordinates
  double r0 = 0;     // the reference line, a pixel coordinate along axis
  // The times in which a root of the recorded line is the observation: the frame's lines and
  // a margin of a tenth of them on either side; unbounded when the frame is not known.
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();

  double focal() const { return axis == 0 ? fx : fy; }
  // The time of a pixel.
  double time(const Eigen::Vector2d& p) const { return sign * (p(axis) - r0) / focal(); }
  // Distorted normalised point of an undistorted one, with its Jacobian when D is given.
  Eigen::Vector2d distort(const Eigen::Vector2d& n, Eigen::Matrix2d* D = nullptr) const;
  // The pixel K distort(n), with dp/dn when D is given.
  Eigen::Vector2d pixel(const Eigen::Vector2d& n, Eigen::Matrix2d* D = nullptr) const;
  // The undistorted normalised point of pixel p, by Newton's method to full precision; false
  // when it does not converge or lands where distort() folds over (Jacobian determinant <= 0),
  // so that the point has no unique ray.
  bool undistort(const Eigen::Vector2d& p, Eigen::Vector2d& n) const;

 private:
  Eigen::Vector2d standard(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const;
  Eigen::Vector2d fisheye(const Eigen::Vector2d& n, Eigen::Matrix2d* D) const;
};

// The calibrated call's camera, reference r0 on the first coordinate.
CameraModel calibratedCamera(double r0);
// A camera checked by dorvakCameraProblem, its default reference line and frame filled in.
CameraModel cameraModel(const DorvakCamera& camera);

}  // namespace dorvak_internal
