// The six-point solve from a camera's pixels (dorvak/dorvak.h).
#include "dorvak/dorvak.h"
#include "pose/solve_rays.h"
#include "pose/camera_model.h"

#include <cmath>

namespace {

// The six pixels' rays and times, then the solve; w and t per line.
int solvePixels(const double* X, const double* pixels, const DorvakCamera& camera,
                double (&C)[60], double (&t)[60], double (&v)[60], double (&w)[60],
                DorvakStatus& status) {
  status = DorvakStatus::InvalidInput;
  if (!X || !pixels || dorvakCameraProblem(camera)) return 0;
  const dorvak_internal::CameraModel cam = dorvak_internal::cameraModel(camera);
  double q[12], s[6];
  for (int k = 0; k < 6; ++k) {
    const Eigen::Vector2d p(pixels[2 * k], pixels[2 * k + 1]);
    Eigen::Vector2d n;
    if (!cam.undistort(p, n)) return 0;
    q[2 * k] = n(0);
    q[2 * k + 1] = n(1);
    s[k] = cam.time(p);
  }
  double Cs[60], ts[60], vs[60], ws[60];
  const int count = dorvak_internal::solveRays<double>(X, q, s, Cs, ts, vs, ws, &status);
  // Per solver unit to per line; a candidate that leaves the double range there (a focal
  // length under 1 with a translation near the largest double) is none.
  const double f = cam.focal();
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    bool finite = true;
    for (int i = 3 * k; i < 3 * k + 3; ++i)
      finite = finite && std::isfinite(ts[i] / f) && std::isfinite(ws[i] / f);
    if (!finite) continue;
    for (int i = 0; i < 3; ++i) {
      C[3 * kept + i] = Cs[3 * k + i], v[3 * kept + i] = vs[3 * k + i];
      t[3 * kept + i] = ts[3 * k + i] / f, w[3 * kept + i] = ws[3 * k + i] / f;
    }
    ++kept;
  }
  if (count > 0 && kept == 0) status = DorvakStatus::NoRealRoot;
  return kept;
}

}  // namespace

int dorvak(const double* X, const double* pixels, const DorvakCamera& camera, double (&C)[60],
           double (&t)[60], double (&v)[60], double (&w)[60]) {
  DorvakStatus status;
  return solvePixels(X, pixels, camera, C, t, v, w, status);
}

DorvakCandidates dorvakSolve(const double* X, const double* pixels, const DorvakCamera& camera) {
  double C[60], t[60], v[60], w[60];
  DorvakStatus status;
  const int n = solvePixels(X, pixels, camera, C, t, v, w, status);
  return dorvak_internal::candidatesOf(n, status, C, t, v, w);
}
