"""Absolute pose of a rolling-shutter camera from six 2D-3D correspondences.

    solve(X, u, r0) -> Candidates

X is (6, 3), one 3D point per row; u is (6, 2), its calibrated image points; r0 the first
image coordinate at which the pose is taken. The result holds every real solution: row k of
its arrays v, w, t and C (each (N, 3) float64) is candidate k, and len() is N.
"""
from ._dorvak import Candidates, __version__, solve

__all__ = ["Candidates", "solve", "__version__"]
