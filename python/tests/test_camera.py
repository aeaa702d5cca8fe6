"""dorvak.Camera and the calls with camera=: pixels of a sensor reading rows through OpenCV's
K and distortion, and the cameras refused."""
import numpy as np
import pytest

import dorvak

K = np.array([[1000.0, 0, 652], [0, 1010, 347], [0, 0, 1]])
DIST = np.array([[-0.25, 0.08, 1e-3, -5e-4, 0.0]])  # as cv2.calibrateCamera returns it


def rotation(a):
    th = np.linalg.norm(a)
    if th == 0:
        return np.eye(3)
    k = a / th
    S = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(th) * S + (1 - np.cos(th)) * S @ S


def pixel(x, dist):
    a, b = x[0] / x[2], x[1] / x[2]
    k1, k2, p1, p2, k3 = dist
    r2 = a * a + b * b
    radial = 1 + k1 * r2 + k2 * r2**2 + k3 * r2**3
    xd = a * radial + 2 * p1 * a * b + p2 * (r2 + 2 * a * a)
    yd = b * radial + p1 * (r2 + 2 * b * b) + 2 * p2 * a * b
    return np.array([K[0, 0] * xd + K[0, 2], K[1, 1] * yd + K[1, 2]])


def scene(seed, n=80, outliers=0.25, deg_per_frame=20.0, readout="rows"):
    """Rows read along y over 720 lines (or columns along x over 1280), r0 = cy (cx); every
    pixel the fixed point of its line."""
    axis = 1 if readout == "rows" else 0
    lines = 720 if readout == "rows" else 1280
    rng = np.random.default_rng(seed)
    dist = DIST.ravel()
    R = rotation(rng.normal(size=3))
    C = -R @ (7 * (lambda d: d / np.linalg.norm(d))(rng.normal(size=3)))
    w = np.radians(deg_per_frame) / lines * (lambda d: d / np.linalg.norm(d))(rng.normal(size=3))
    t = 0.05 / lines * (lambda d: d / np.linalg.norm(d))(rng.normal(size=3))
    X, px = [], []
    while len(X) < n:
        ray = np.array([rng.uniform(-0.6, 0.6), rng.uniform(-0.33, 0.33), 1])
        Xk = R.T @ (rng.uniform(4, 10) * ray - C)
        s = 0.0
        for _ in range(200):
            p = pixel(rotation(s * w) @ (R @ Xk + C + s * t), dist)
            s, prev = p[axis] - K[axis, 2], s
            if abs(s - prev) < 1e-12:
                break
        p = pixel(rotation(s * w) @ (R @ Xk + C + s * t), dist)
        if 0 <= p[0] <= 1279 and 0 <= p[1] <= 719:
            X.append(Xk)
            px.append(p)
    X, px = np.array(X), np.array(px)
    bad = rng.permutation(n)[: int(outliers * n)]
    px[bad] = rng.uniform([0, 0], [1279, 719], size=(len(bad), 2))
    inlier = np.ones(n, bool)
    inlier[bad] = False
    return X, px, R, C, w, inlier


def test_pixels_of_a_sensor_reading_rows():
    X, px, R, C, w, inlier = scene(1)
    cam = dorvak.Camera(K, DIST, lines=720)
    p = dorvak.ransac(X, px, camera=cam)
    assert p.ok and p.r0 == 347 and p.camera.readout == "rows" and p.left_out == 0
    assert np.abs(p.R - R).max() < 1e-6 and np.abs(p.C - C).max() < 1e-6
    assert np.abs(p.w - w).max() * 720 < 1e-6  # radians per line
    assert np.array_equal(p.inliers, inlier)
    uv = dorvak.project(X, p)  # the pose knows its camera and reference line
    assert np.abs(uv[inlier] - px[inlier]).max() < 1e-6
    assert np.abs(dorvak.project(X, p, camera=cam) - uv).max() == 0


def test_the_threshold_with_a_camera_is_in_pixels():
    """4 px unless given: true matches moved 3 px are inliers, those moved 7 px only at 8 px
    (each moved along x or y, to either side)."""
    X, px, R, C, w, inlier = scene(1)
    cam = dorvak.Camera(K, DIST, lines=720)
    true = np.flatnonzero(inlier)
    px = px.copy()
    side = np.array([[1, 0], [0, 1], [-1, 0], [0, -1]] * 2)
    px[true[:8]] += 3 * side
    px[true[8:16]] += 7 * side
    near = inlier.copy()
    near[true[8:16]] = False
    assert np.array_equal(dorvak.ransac(X, px, camera=cam).inliers, near)
    assert np.array_equal(dorvak.ransac(X, px, camera=cam, threshold=8.0).inliers, inlier)


def test_pixels_of_a_sensor_reading_columns():
    X, px, R, C, w, inlier = scene(2, readout="columns")
    cam = dorvak.Camera(K, DIST, readout="columns", lines=1280)
    p = dorvak.ransac(X, px, camera=cam)
    assert p.ok and p.r0 == 652 and p.camera.readout == "columns"
    assert np.abs(p.R - R).max() < 1e-6 and np.abs(p.w - w).max() * 1280 < 1e-6
    assert np.array_equal(p.inliers, inlier)
    uv = dorvak.project(X, p)
    assert np.abs(uv[inlier] - px[inlier]).max() < 1e-6


def test_six_points_from_pixels():
    # No turn: the six-point (linearised) model is then the scene's own, moving along t.
    X, px, R, C, w, _ = scene(2, n=6, outliers=0, deg_per_frame=0.0)
    c = dorvak.solve(X @ R.T, px, camera=dorvak.Camera(K, DIST))
    best = np.min(np.linalg.norm(c.v, axis=1) + np.linalg.norm(c.C - C, axis=1) +
                  720 * np.linalg.norm(c.w, axis=1))
    assert best < 1e-9


@pytest.mark.parametrize("dist", [None, DIST.ravel(), DIST, DIST.ravel()[:4], DIST[:, :4],
                                  DIST.T, DIST.ravel().tolist(), [], np.zeros((1, 0))])
def test_distortion_in_the_shapes_opencv_returns(dist):
    cam = dorvak.Camera(K, dist)
    expect = np.zeros(5) if dist is None else np.pad(np.ravel(dist), (0, 5 - np.size(dist)))
    assert np.array_equal(cam.dist, expect) and np.array_equal(cam.K, K)


@pytest.mark.parametrize("K_, dist, kw, message", [
    (K[:2], None, {}, "shape"),
    (K.T, None, {}, "looks transposed"),
    (K + [[0, 0, 0], [3, 0, 0], [0, 0, 0]], None, {}, "upper triangular"),
    (K * [[1, 0, 1], [1, 1, 1], [1, 1, 1]] + [[0, 1, 0], [0, 0, 0], [0, 0, 0]], None, {}, "skew"),
    (K * [[-1, 1, 1], [1, 1, 1], [1, 1, 1]], None, {}, "positive"),
    (K * [[1, 1, np.nan], [1, 1, 1], [1, 1, 1]], None, {}, "finite"),
    (K, np.zeros(3), {}, "4, 5, 8, 12 or 14"),
    (K, np.zeros(6), {}, "4, 5, 8, 12 or 14"),
    (K, np.zeros((2, 5)), {}, "4, 5, 8, 12 or 14"),
    (K, [np.inf, 0, 0, 0], {}, "finite"),
    (K, [0] * 13 + [np.nan], {}, "finite"),
    (K, np.zeros(5), {"fisheye": True}, "fisheye model's 4"),
    (K, None, {"fisheye": True}, "fisheye model's 4"),
    (K, [np.nan, 0, 0, 0], {"fisheye": True}, "finite"),
    (K, None, {"image_size": (0, 720)}, "image_size"),
    (K, None, {"image_size": (1280.5, 720)}, "image_size"),
    (K, None, {"image_size": (-1280, 720)}, "image_size"),
    (K, None, {"image_size": (1280,)}, "image_size"),
    (K, None, {"image_size": (1280, 720), "lines": 719}, "disagrees with the image size"),
    (K, None, {"image_size": (1280, 720), "readout": "columns", "lines": 720},
     "disagrees with the image size"),
    (K, None, {"line_time": 0.0}, "line_time"),
    (K, None, {"line_time": -3e-5}, "line_time"),
    (K, None, {"line_time": np.inf}, "line_time"),
    (K, None, {"line_time": np.nan}, "line_time"),
    (K, None, {"readout": "diagonal"}, "readout"),
    (K, None, {"r0": np.nan}, "r0"),
    (K, None, {"lines": 0}, "lines"),
])
def test_bad_cameras_raise(K_, dist, kw, message):
    with pytest.raises(ValueError, match=message):
        dorvak.Camera(K_, dist, **kw)


@pytest.mark.parametrize("dist, kw, shown", [
    (np.arange(1, 9) * 1e-3, {}, np.arange(1, 9) * 1e-3),                  # rational
    (np.r_[DIST.ravel(), np.zeros(9)], {}, DIST.ravel()),                 # tilted, all 0
    (np.r_[DIST.ravel(), 0, 0, 0, 1e-3, 0, 0, 0, 0, 0], {},
     np.r_[DIST.ravel(), 0, 0, 0, 1e-3, 0, 0, 0]),                      # thin prism
    (np.arange(1, 15).reshape(14, 1) * 1e-3, {}, np.arange(1, 15) * 1e-3),
    (np.array([[0.1], [-0.02], [0.003], [-4e-4]]), {"fisheye": True}, [0.1, -0.02, 0.003, -4e-4]),
])
def test_every_lens_model_and_its_coefficients(dist, kw, shown):
    cam = dorvak.Camera(K, dist, image_size=(1280, 720), **kw)
    assert np.array_equal(cam.dist, shown) and cam.fisheye == bool(kw)
    assert cam.image_size == (1280, 720) and cam.lines is None and cam.line_time is None
    assert repr(cam).endswith("1280 x 720>") and ("fisheye" in repr(cam)) == bool(kw)


def test_rates_per_second_with_a_line_time():
    X, px, R, C, w, inlier = scene(5)
    lt = 1 / 30 / 720
    p = dorvak.ransac(X, px, camera=dorvak.Camera(K, DIST, image_size=(1280, 720), line_time=lt))
    assert p.ok and p.camera.line_time == lt and p.camera.image_size == (1280, 720)
    assert np.abs(p.angular_velocity - w / lt).max() < 1e-6 * np.linalg.norm(w / lt)
    assert np.array_equal(p.velocity, -p.R.T @ p.t / lt)  # camera-centred: -R^T t per second
    q = dorvak.ransac(X, px, camera=dorvak.Camera(K, DIST, lines=720))
    assert np.isnan(q.angular_velocity).all() and np.isnan(q.velocity).all()
    assert np.array_equal(q.R, p.R)  # the image size is the lines given


def test_no_coefficients_is_no_distortion():
    X, px, *_ = scene(4, n=40)
    a, b = dorvak.ransac(X, px, camera=dorvak.Camera(K, [])), dorvak.ransac(X, px, camera=dorvak.Camera(K))
    assert np.array_equal(a.R, b.R) and np.array_equal(a.inliers, b.inliers)


def test_a_pixel_without_a_ray_is_named():
    # k1 = -0.9 folds the lens model over far from the centre: pixel 2 has no unique ray.
    X, px, *_ = scene(2, n=6, outliers=0)
    px[2] = [5000.0, 4000.0]
    c = dorvak.solve(X, px, camera=dorvak.Camera(K, [-0.9, 0, 0, 0]))
    assert c.status == "invalid input" and len(c) == 0
    assert c.reason.startswith("pixel 2 (5000.0, 4000.0) could not be undistorted")
    px[2, 0] = np.nan
    assert dorvak.solve(X, px, camera=dorvak.Camera(K)).reason == "X and pixels must be finite"


def test_r0_belongs_to_the_camera():
    X, px, *_ = scene(3, n=20)
    cam = dorvak.Camera(K)
    with pytest.raises(ValueError, match="r0"):
        dorvak.ransac(X, px, r0=0.0, camera=cam)
    with pytest.raises(ValueError, match="r0"):
        dorvak.solve(X[:6], px[:6], 0.0, camera=cam)


def test_the_example_finds_its_camera(capsys, monkeypatch):
    """examples/camera_example.py on its committed pixels: the scene's 70 true matches, its
    centre (0.0874, 4.7310, -5.1585) and w (-18.23, -8.14, -1.12) deg/frame."""
    import runpy
    from pathlib import Path

    root = Path(__file__).parents[2]
    monkeypatch.chdir(root)
    runpy.run_path(str(root / "examples" / "camera_example.py"))
    out = capsys.readouterr().out
    assert "inliers 70 of 100" in out
    centre = [float(v) for v in out.split("centre [")[1].split("]")[0].split()]
    w = [float(v) for v in out.split("w [")[1].split("]")[0].split()]
    assert np.allclose(centre, [0.0874, 4.7310, -5.1585], atol=0.01)
    assert np.allclose(w, [-18.23, -8.14, -1.12], atol=0.3)
