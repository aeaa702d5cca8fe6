"""Pose, Camera and Candidates pickle: every attribute round-trips, also through a process
pool; a state that is not one is refused."""
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import dorvak
from test_camera import DIST, K, scene


def attributes(obj):
    return [a for a in dir(obj) if not a.startswith("_")]


def assert_same(a, b):
    assert type(a) is type(b) and attributes(a) == attributes(b)
    if isinstance(a, dorvak.Candidates):
        assert len(a) == len(b)
    for name in attributes(a):
        x, y = getattr(a, name), getattr(b, name)
        if isinstance(x, dorvak.Camera) or x is None:
            assert (x is None) == (y is None)
            if x is not None:
                assert_same(x, y)
        elif isinstance(x, np.ndarray):
            assert x.dtype == y.dtype and np.array_equal(x, y, equal_nan=True), name
        else:
            assert x == y or (x != x and y != y), name


def objects():
    X, px, *_ = scene(8, n=60)
    cam = dorvak.Camera(K, DIST, readout="columns", r0=600.5, reversed=True, lines=1280)
    rows = dorvak.Camera(K, DIST, lines=720)
    timed = dorvak.Camera(K, DIST, image_size=(1280, 720), line_time=4.6e-5)
    fisheye = dorvak.Camera(K, [-0.013, 0.02, -0.008, 0.001], fisheye=True, image_size=(1280, 720))
    tilted = dorvak.Camera(K, np.arange(1, 15) * 1e-3)
    u = X[:, :2] / X[:, 2:]
    return [cam, dorvak.Camera(K), rows, timed, fisheye, tilted,
            dorvak.ransac(X, px, camera=rows),                      # ok, with a camera
            dorvak.ransac(X, px, camera=timed),                     # with its rates
            dorvak.ransac(X, u, r0=0.1, model="exact", seed=4),     # without one
            dorvak.ransac(X[:5], u[:5]),                            # no pose: NaN, a reason
            dorvak.ransac(np.where(np.arange(60)[:, None] == 3, np.nan, X), u),  # one left out
            dorvak.solve(X[:6], px[:6], camera=rows),
            dorvak.solve(np.zeros((6, 3)), u[:6], 0.0)]             # no candidate


@pytest.mark.parametrize("obj", objects(), ids=["camera columns", "camera K", "camera rows",
                                                "camera timed", "camera fisheye",
                                                "camera tilted", "pose camera", "pose rates",
                                                "pose", "no pose", "left out", "candidates",
                                                "no candidates"])
def test_every_attribute_round_trips(obj):
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        assert_same(obj, pickle.loads(pickle.dumps(obj, protocol)))


def test_a_restored_pose_projects_as_the_original():
    X, px, *_ = scene(9, n=60)
    p = dorvak.ransac(X, px, camera=dorvak.Camera(K, DIST, lines=720))
    q = pickle.loads(pickle.dumps(p))
    assert np.array_equal(dorvak.project(X, q), dorvak.project(X, p), equal_nan=True)


def estimate(seed):
    X, px, *_ = scene(seed, n=60)
    return dorvak.ransac(X, px, camera=dorvak.Camera(K, DIST, lines=720), seed=seed)


def test_poses_come_back_from_a_process_pool():
    with ProcessPoolExecutor(max_workers=2) as pool:
        poses = list(pool.map(estimate, [10, 11, 12]))
    for seed, p in zip([10, 11, 12], poses):
        assert p.ok
        assert_same(p, estimate(seed))


@pytest.mark.parametrize("obj, change", [
    (0, lambda s: s[:-1]),                              # a field short
    (0, lambda s: (*s[:3], "x", *s[4:])),               # r0 not a number
    (0, lambda s: ([-1.0, *s[0][1:]], *s[1:])),         # fx not positive
    (0, lambda s: (*s[:4], 719, *s[5:])),               # lines not the image's height
    (0, lambda s: ([*s[0][:-1], -1.0], *s[1:])),        # a negative line time
    (1, lambda s: (*s[:9], [0, 0, 10**6], *s[10:])),    # an inlier past the points
    (1, lambda s: (*s[:3], 99, *s[4:])),                # no such status
    (1, lambda s: (*s[:16], [0.0])),                    # errors of another length
    (2, lambda s: (np.ones((s[4] + 1, 3)), *s[1:])),    # a field of another shape
])
def test_a_state_that_is_not_one_is_refused(obj, change):
    X, px, *_ = scene(8, n=30)
    o = [dorvak.Camera(K, image_size=(1280, 720), line_time=3e-5), dorvak.ransac(X, px, camera=dorvak.Camera(K, DIST, lines=720)),
         dorvak.solve(X[:6], px[:6], camera=dorvak.Camera(K, DIST))][obj]
    fresh = type(o).__new__(type(o))
    with pytest.raises(ValueError, match="not the state of a dorvak"):
        fresh.__setstate__(change(o.__getstate__()))
