"""Arrays as cv2 gives them: points (N, 1, 3) or (1, N, 3), pixels (N, 1, 2) or (1, N, 2),
float32 or float64, scores (N, 1) or (1, N): the same results as the same values passed as
(N, 3), (N, 2) and (N,) float64."""
import numpy as np
import pytest

import dorvak
from test_camera import DIST, K, scene

CV_FORMS = [lambda a: a.reshape(len(a), 1, -1), lambda a: a.reshape(1, len(a), -1), lambda a: a]


def same_pose(a, b):
    return (a.status == b.status and np.array_equal(a.inliers, b.inliers) and
            all(np.array_equal(getattr(a, f), getattr(b, f), equal_nan=True) for f in "RCtw"))


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("form", range(3), ids=["(N, 1, c)", "(1, N, c)", "(N, c)"])
def test_cv2_points_and_pixels(dtype, form):
    X, px, *_ = scene(5, n=60)
    X, px = X.astype(dtype), px.astype(dtype)
    scores = np.linspace(1, 0, len(X)).astype(dtype)
    cam = dorvak.Camera(K, DIST, lines=720)
    ref = dorvak.ransac(X.astype(np.float64), px.astype(np.float64), camera=cam,
                        match_scores=scores.astype(np.float64))
    assert ref.ok
    f = CV_FORMS[form]
    for s in (scores, scores[:, None], scores[None, :]):
        assert same_pose(dorvak.ransac(f(X), f(px), camera=cam, match_scores=s), ref)
    assert np.array_equal(dorvak.project(f(X), ref), dorvak.project(X.astype(np.float64), ref),
                          equal_nan=True)
    c, c64 = dorvak.solve(f(X[:6]), f(px[:6]), camera=cam), dorvak.solve(
        X[:6].astype(np.float64), px[:6].astype(np.float64), camera=cam)
    assert len(c) == len(c64) and all(np.array_equal(getattr(c, k), getattr(c64, k)) for k in "vwtC")


@pytest.mark.parametrize("X, u, fragment", [
    (np.ones((20, 2, 3)), np.ones((20, 2)), "X must have shape (N, 3), one 3D point per row, or "
                                            "(N, 1, 3) or (1, N, 3) as OpenCV has them"),
    (np.ones((20, 3)), np.ones((2, 20, 2)), "got shape (2, 20, 2)"),
    (np.ones((20, 3)), np.ones((20, 1, 3)), "u must have shape (N, 2)"),
    (np.ones((20, 1, 3)), np.ones((1, 19, 2)), "same number of rows, got 20 and 19"),
])
def test_other_shapes_are_refused(X, u, fragment):
    with pytest.raises(ValueError) as e:
        dorvak.ransac(X, u)
    assert fragment in str(e.value)


def test_scores_of_another_shape_are_refused():
    X, u = np.ones((20, 3)), np.ones((20, 2))
    for s in (np.ones((4, 5)), np.ones((20, 1, 1))):
        with pytest.raises(ValueError, match="match_scores must be"):
            dorvak.ransac(X, u, match_scores=s)
    with pytest.raises(ValueError, match="pre_rotation must have shape"):
        dorvak.ransac(X, u, pre_rotation=np.eye(3)[None])  # a matrix, not points
