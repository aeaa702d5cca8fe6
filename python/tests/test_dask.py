"""Frames spread over a dask cluster of two worker processes: the poses that come back are
those of local calls, attribute for attribute. Every wait has a time limit, so that a worker
that never starts fails the test instead of hanging it."""
import pytest

import dorvak
from test_camera import DIST, K, scene
from test_pickle import assert_same

try:
    from dask.distributed import Client, LocalCluster
except ImportError as e:  # a collection error that says what to install
    raise ImportError("dask.distributed is missing: bash tools/deps.sh dask") from e

SEEDS = [20, 21, 22, 23]


@pytest.fixture(scope="module")
def client():
    # Workers are processes of their own (no shared interpreter), one thread each, no
    # dashboard (it needs a web server and a free port).
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None, timeout=60) as cluster, \
            Client(cluster, timeout=60) as c:
        yield c


def test_a_cluster_returns_the_poses_of_local_calls(client):
    cam = dorvak.Camera(K, DIST, lines=720)
    frames = [scene(seed, n=60)[:2] for seed in SEEDS]
    X = [f[0] for f in frames]
    pixels = [f[1] for f in frames]

    # A function of the call, not dorvak.ransac itself: a compiled function does not pickle.
    # Defined here, it goes to the workers by value (as one of a script's __main__ does).
    def estimate(x, px):
        return dorvak.ransac(x, px, camera=cam, seed=3)

    futures = client.map(estimate, X, pixels)
    poses = [f.result(timeout=120) for f in futures]
    # Each frame went to a worker process, and both workers took part.
    who = client.who_has(futures)
    assert len({w for ws in who.values() for w in ws}) == 2
    for x, px, pose in zip(X, pixels, poses):
        assert pose.ok
        assert_same(pose, dorvak.ransac(x, px, camera=cam, seed=3))
