"""Absolute pose of a rolling-shutter camera from 2D-3D correspondences.

    Camera(K, dist=None, readout="rows", r0=None) -> Camera
    solve(X, u, r0) or solve(X, pixels, camera=cam) -> Candidates
    ransac(X, u, r0=0.0, ...) or ransac(X, pixels, camera=cam, threshold=4.0, ...) -> Pose
    project(X, pose) -> (N, 2) array

solve: X is (6, 3), one 3D point per row; u is (6, 2), its calibrated image points; r0 the
first image coordinate at which the pose is taken. The result holds every real solution: row k
of its arrays v, w, t and C (each (N, 3) float64) is candidate k, and len() is N; status and
reason say why there is none.

ransac: the pose of an image from many correspondences (X (N, 3), u (N, 2)), some of them
wrong: R (3, 3), C, t, w (3,), inliers (N,) bool, and ok, status, reason, iterations,
solver_calls, rms. An invalid option raises ValueError naming it.
project: the image points of X under such a pose (pixels when it has a camera).

Camera: a real camera's K and distortion as OpenCV gives them and its readout; with
camera=, solve and ransac take pixels, each point's time its observed line, and return w and
t per line (w in radians per line; divided by the line time in seconds, rad/s).

Points and pixels may also come in cv2's shapes ((N, 1, c), (1, N, c), float32). A wrong type
raises TypeError naming the argument; an unknown keyword or an option of the wrong type
OptionError (a TypeError and a ValueError). Pose, Camera and Candidates pickle.
"""
from ._dorvak import (Camera, Candidates, OptionError, Pose, __version__, project, ransac,
                      solve)

__all__ = ["Camera", "Candidates", "OptionError", "Pose", "project", "ransac", "solve",
           "__version__"]
