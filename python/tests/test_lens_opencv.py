"""Every lens model against cv2 itself: pixels made by cv2.projectPoints (cv2.fisheye's for the
fisheye) of a still camera, 25 % of them wrong, give the estimator the true pose and exactly the
true inliers, and dorvak.project gives cv2's pixels back."""
import cv2
import numpy as np
import pytest

import dorvak

K = np.array([[800.0, 0, 640], [0, 805, 360], [0, 0, 1]])
LENSES = {
    "4": [-0.2, 0.05, 1e-3, -5e-4],
    "5": [-0.2, 0.05, 1e-3, -5e-4, -0.01],
    "8": [-0.2, 0.05, 1e-3, -5e-4, -0.01, 0.02, -0.01, 0.005],
    "12": [-0.2, 0.05, 1e-3, -5e-4, -0.01, 0.02, -0.01, 0.005, 1e-3, -5e-4, 2e-4, 1e-4],
    "14": [-0.2, 0.05, 1e-3, -5e-4, -0.01, 0.02, -0.01, 0.005, 1e-3, -5e-4, 2e-4, 1e-4,
           0.01, -0.005],
    "fisheye": [0.05, -0.01, 0.002, -0.0005],
}


@pytest.mark.parametrize("name", LENSES)
def test_cv2_pixels_give_the_true_pose(name):
    fisheye = name == "fisheye"
    dist = np.array(LENSES[name])
    rng = np.random.default_rng(7)
    n = 100
    rvec, tvec = rng.normal(scale=0.3, size=3), np.array([0.2, -0.1, 0.3])
    R = cv2.Rodrigues(rvec)[0]
    rays = np.column_stack([rng.uniform(-0.6, 0.6, n), rng.uniform(-0.35, 0.35, n), np.ones(n)])
    X = (rays * rng.uniform(4, 10, (n, 1)) - tvec) @ R  # R X + tvec along each ray
    if fisheye:
        px = cv2.fisheye.projectPoints(X.reshape(-1, 1, 3), rvec, tvec, K, dist)[0].reshape(-1, 2)
    else:
        px = cv2.projectPoints(X, rvec, tvec, K, dist)[0].reshape(-1, 2)
    wrong = rng.permutation(n)[:25]
    truth = px.copy()
    px[wrong] = rng.uniform([0, 0], [1279, 719], (25, 2))
    inlier = np.ones(n, bool)
    inlier[wrong] = False
    inlier &= np.linalg.norm(px - truth, axis=1) == 0
    cam = dorvak.Camera(K, dist, fisheye=fisheye, image_size=(1280, 720))
    pose = dorvak.ransac(X, px, camera=cam)
    assert pose.ok
    assert np.array_equal(pose.inliers, inlier)
    turn = np.degrees(np.linalg.norm(cv2.Rodrigues(pose.R @ R.T)[0]))  # exact near 0
    assert turn < 1e-6
    np.testing.assert_allclose(dorvak.project(X, pose)[inlier], truth[inlier], atol=1e-6)
