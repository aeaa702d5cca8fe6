// The six-point solve from a camera's pixels (pose/dorvak.h).
#include "pose/dorvak.h"
#include "pose/solve_rays.h"
#include "robust/camera_model.h"

// Up to 20 candidates, three values each in C, t, v and w; 0 also when an input is null, the
// camera has a problem or a pixel cannot be undistorted.
int dorvak(const double* X, const double* pixels, const DorvakCamera& camera, double (&C)[60],
           double (&t)[60], double (&v)[60], double (&w)[60]) {
  if (!X || !pixels || dorvakCameraProblem(camera)) return 0;
  const dorvak_internal::CameraModel cam = dorvak_internal::cameraModel(camera);
  double q[12], s[6];
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector2d p(pixels[2 * k], pixels[2 * k + 1]);
    Eigen::Vector2d n;
    if (!cam.undistort(p, n)) return 0;
    q[2 * k] = n(0);
    q[2 * k + 1] = n(1);
    // Timed by the recorded pixel p, not the undistorted n.
    s[k] = cam.time(p);
  }
  const int count = dorvak_internal::solveRays<double>(X, q, s, C, t, v, w);
  // Per solver unit to per line.
  const double f = cam.focal();
  // With f = 1000, 2 becomes 0.002; C and v stay as solved.
  for (int i = 0; i < 3 * count; ++i) t[i] /= f, w[i] /= f;
  return count;
}
