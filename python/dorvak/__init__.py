"""Absolute pose of a rolling-shutter camera from 2D-3D correspondences.

    solve(X, u, r0) -> Candidates
    ransac(X, u, r0=0.0, ...) -> Pose
    project(X, pose, r0=0.0) -> (N, 2) array

solve: X is (6, 3), one 3D point per row; u is (6, 2), its calibrated image points; r0 the
first image coordinate at which the pose is taken. The result holds every real solution: row k
of its arrays v, w, t and C (each (N, 3) float64) is candidate k, and len() is N; status and
reason say why there is none.

ransac: the pose of an image from many correspondences (X (N, 3), u (N, 2)), some of them
wrong: R (3, 3), C, t, w (3,), inliers (N,) bool, and ok, status, reason, iterations,
solver_calls, rms. An invalid option raises ValueError naming it.
project: the image points of X under such a pose.
"""
from ._dorvak import Candidates, Pose, __version__, project, ransac, solve

__all__ = ["Candidates", "Pose", "project", "ransac", "solve", "__version__"]
