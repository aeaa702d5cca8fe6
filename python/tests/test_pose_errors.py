"""Each point's error under the pose, the inliers' indices as cv2 gives them, the
correspondences left out (NaN or infinite values) and the reasons of a failed call."""
import numpy as np
import pytest

import dorvak
from test_camera import DIST, K, scene as pixel_scene
from test_ransac import scene as calibrated_scene


def calls():
    X, u, *_ = calibrated_scene(3, n=60)
    Xp, px, *_ = pixel_scene(4, n=80)
    cam = dorvak.Camera(K, DIST, lines=720)
    return [(X, u, {}, 4e-3), (Xp, px, {"camera": cam}, 4.0)]


@pytest.mark.parametrize("X, u, options, threshold", calls(), ids=["calibrated", "camera"])
def test_errors_are_the_distances_of_the_projections_and_decide_the_inliers(X, u, options,
                                                                            threshold):
    p = dorvak.ransac(X, u, **options)
    assert p.ok
    assert p.errors.dtype == np.float64 and p.errors.shape == (len(X),)
    assert np.array_equal(p.inliers, p.errors <= threshold)
    distance = np.linalg.norm(dorvak.project(X, p) - u, axis=1)
    assert np.allclose(p.errors, distance, rtol=1e-9, atol=1e-9 * threshold)
    assert p.inlier_indices.dtype == np.int32 and p.inlier_indices.shape == (p.inliers.sum(), 1)
    assert np.array_equal(p.inlier_indices.ravel(), np.flatnonzero(p.inliers))


@pytest.mark.parametrize("where, value", [("X", np.nan), ("u", np.inf), ("u", np.nan)])
@pytest.mark.parametrize("X, u, options, threshold", calls(), ids=["calibrated", "camera"])
def test_non_finite_correspondences_are_left_out_as_if_absent(X, u, options, threshold, where,
                                                              value):
    spoilt = [2, 11, 30]
    Xs, us = X.copy(), u.copy()
    (Xs if where == "X" else us)[spoilt, 1] = value
    p = dorvak.ransac(Xs, us, **options)
    keep = np.setdiff1d(np.arange(len(X)), spoilt)
    q = dorvak.ransac(X[keep], u[keep], **options)
    assert p.ok and p.left_out == 3 and np.array_equal(p.R, q.R)
    assert not p.inliers[spoilt].any() and np.isnan(p.errors[spoilt]).all()
    assert np.array_equal(p.inliers[keep], q.inliers)
    assert np.array_equal(p.errors[keep], q.errors, equal_nan=True)


def test_a_call_without_a_pose_has_nan_errors_and_no_inlier_indices():
    X, u, *_ = calibrated_scene(3, n=60)
    p = dorvak.ransac(X, u[::-1].copy(), max_iterations=30)
    assert not p.ok and np.isnan(p.errors).all() and p.errors.shape == (60,)
    assert p.inlier_indices.shape == (0, 1)


def failing():
    X, u, *_ = calibrated_scene(3, n=60)
    Xp, px, *_ = pixel_scene(4, n=80)
    cam = dorvak.Camera(K, DIST, lines=720)
    folded = dorvak.Camera(K, [-0.9, 0, 0, 0], lines=720)  # no ray 500 px from the centre
    far = np.column_stack([652 + np.where(np.arange(80) % 2, 500.0, -500.0), px[:, 1]])
    nan_but_five = X.copy()
    nan_but_five[5:] = np.nan
    return [
        (Xp, far, {"camera": folded}, "too few inliers", "no pixel's undistortion converges"),
        (nan_but_five, u, {}, "too few inliers", "are left out: 55 of the 60 points"),
        (X, np.full_like(u, np.inf), {}, "too few inliers", "every point was left out"),
        (X, u, {"threshold": 10.0}, "invalid options", "RMS distance of the image points"),
        (Xp, px, {"camera": cam, "threshold": 4e-3}, "invalid options", "under 0.1 px"),
        (Xp, px, {"r0": 347.0, "max_iterations": 300}, "too few inliers", "spread like pixels"),
    ]


@pytest.mark.parametrize("X, u, options, status, reason", failing(),
                         ids=["every pixel folded", "five finite", "every u infinite",
                              "threshold above the spread", "calibrated threshold with camera",
                              "pixels without camera"])
def test_the_reason_says_what_the_data_or_options_miss(X, u, options, status, reason):
    p = dorvak.ransac(X, u, **options)
    assert not p.ok and p.status == status
    assert reason in p.reason and "of the points" not in p.reason
