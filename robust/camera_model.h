#pragma once
// How the estimator reads an image point: the image coordinates it compares in, and the line
// time of a point the motion projects. In the calibrated call the image point is the ray
// itself, (u1, u2), and its time is u1 - r0.
namespace dorvak_internal {

struct CameraModel {
  double r0 = 0;  // the reference line: u1 at time 0
};

}  // namespace dorvak_internal
