import os
import re
import subprocess
import threading
from pathlib import Path

import numpy as np
import pytest

import dorvak
import model

# Recovering the truth to this relative error counts as found.
TRUTH_TOL = 1e-6


def problems(scene, count, seed, r0_zero=False):
    rng = np.random.default_rng(seed)
    return [model.draw(rng, scene, r0_zero) for _ in range(count)]


# The recovered fractions are the C++ driver tests' own: a minimal solver may lose some
# ill-conditioned draws (general scenes more often, today), while a layout fault loses them all.
@pytest.mark.parametrize("scene, max_candidates, min_recovered", [
    ("general", 20, 0.6), ("plane_x3", 8, 0.97), ("tilted_plane", 8, 0.97)])
def test_ground_truth_is_among_candidates(scene, max_candidates, min_recovered):
    rng = np.random.default_rng(1000 + model.SCENES.index(scene))
    trials, missed = 40, []
    for i in range(trials):
        pr = model.draw(rng, scene, r0_zero=i % 2 == 0)
        c = dorvak.solve(pr.X, pr.u, pr.r0)
        assert len(c) <= max_candidates
        if len(c) == 0 or model.pose_errors(c, pr).min() >= TRUTH_TOL:
            missed.append(i)
    assert trials - len(missed) >= min_recovered * trials, f"truth missed in problems {missed}"


def degenerate_inputs():
    pr = problems("general", 1, 7)[0]
    nan = pr.X.copy()
    nan[2, 1] = np.nan
    return [(pr.X, pr.u), (np.tile(pr.X[0], (6, 1)), pr.u), (np.zeros((6, 3)), pr.u),
            (nan, pr.u), (pr.X, np.full((6, 2), np.inf))]


@pytest.mark.parametrize("X, u, status", [
    (*xu, status) for xu, status in zip(degenerate_inputs(), [
        "ok", "degenerate points", "degenerate points", "invalid input", "invalid input"])],
    ids=["general", "same point", "zeros", "nan", "inf"])
def test_result_object(X, u, status):
    c = dorvak.solve(X, u, 0.25)
    n = len(c)
    assert 0 <= n <= 20
    for a in (c.v, c.w, c.t, c.C):
        assert a.shape == (n, 3) and a.dtype == np.float64
    assert repr(c) == f"<dorvak.Candidates: {n} candidates>"
    assert c.status == status and (n > 0) == (status == "ok")
    assert (c.reason == "") == (status == "ok")


def run_cli(X, u, r0):
    """The C++ entry's candidates for the same inputs, as (n, 12) rows of v, w, t, C."""
    cli = os.environ.get("DORVAK_SOLVE_CLI")
    if not cli:
        pytest.skip("DORVAK_SOLVE_CLI is not set (ctest sets it)")
    values = [float(x).hex() for x in [*X.ravel(), *u.ravel(), r0]]
    out = subprocess.run([cli], input=" ".join(values), capture_output=True, text=True,
                         check=True).stdout.split("\n")
    n = int(out[0])
    rows = [[float.fromhex(x) for x in line.split()] for line in out[1:1 + n]]
    return np.array(rows, dtype=np.float64).reshape(n, 12)


@pytest.mark.parametrize("scene", model.SCENES)
def test_same_candidates_as_the_cpp_entry(scene):
    for pr in problems(scene, 3, 2000 + model.SCENES.index(scene)):
        c = dorvak.solve(pr.X, pr.u, pr.r0)
        got = np.hstack([c.v, c.w, c.t, c.C])
        assert np.array_equal(got, run_cli(pr.X, pr.u, pr.r0))


def same(a, b):
    return len(a) == len(b) and all(np.array_equal(getattr(a, f), getattr(b, f)) for f in "vwtC")


def test_any_real_dtype_and_memory_order():
    pr = problems("general", 1, 11)[0]
    ref = dorvak.solve(pr.X, pr.u, pr.r0)
    X0, u0 = pr.X.copy(), pr.u.copy()

    # Other memory layouts of the same float64 values give bit-identical candidates.
    wide = np.zeros((12, 6))
    wide[::2, ::2] = pr.X
    for X, u in [(np.asfortranarray(pr.X), np.asfortranarray(pr.u)),
                 (wide[::2, ::2], pr.u[::-1][::-1]),
                 (pr.X.tolist(), pr.u.tolist())]:
        assert same(dorvak.solve(X, u, pr.r0), ref)
    assert np.array_equal(pr.X, X0) and np.array_equal(pr.u, u0)

    # float32 and integer inputs are solved as their float64 values.
    X32, u32 = pr.X.astype(np.float32), np.asfortranarray(pr.u.astype(np.float32))
    assert same(dorvak.solve(X32, u32, np.float32(pr.r0)),
                dorvak.solve(X32.astype(np.float64), u32.astype(np.float64),
                             float(np.float32(pr.r0))))
    Xi = np.round(pr.X * 100).astype(np.int32)
    assert same(dorvak.solve(Xi, pr.u, pr.r0), dorvak.solve(Xi.astype(float), pr.u, pr.r0))


GOOD_X, GOOD_U = np.ones((6, 3)), np.ones((6, 2))


@pytest.mark.parametrize("X, u, fragments", [
    (np.ones((3, 6)), GOOD_U, ["X must have shape (6, 3)", "got shape (3, 6)", "pass X.T"]),
    (GOOD_X, np.ones((2, 6)), ["u must have shape (6, 2)", "got shape (2, 6)", "pass u.T"]),
    (np.ones((4, 6)), GOOD_U, ["X must have shape (6, 3)", "got shape (4, 6)"]),
    (GOOD_X, np.ones((3, 6)), ["u must have shape (6, 2)", "got shape (3, 6)"]),
    (np.ones(18), GOOD_U, ["X must have shape (6, 3)", "got shape (18,)"]),
    (np.ones((6, 3, 1)), GOOD_U, ["X", "got shape (6, 3, 1)"]),
    (np.ones((5, 3)), GOOD_U, ["X", "got shape (5, 3)"]),
    (GOOD_X, np.ones((6, 3)), ["u must have shape (6, 2)", "got shape (6, 3)"]),
    (GOOD_X, 1.0, ["u", "got shape ()"]),
    (np.ones((3, 6)), np.ones((2, 6)), ["X must", "pass X.T"]),  # X is checked first
])
def test_wrong_shape_names_argument_and_shapes(X, u, fragments):
    with pytest.raises(ValueError) as e:
        dorvak.solve(X, u, 0.0)
    for f in fragments:
        assert f in str(e.value)
    if not any(".T" in f for f in fragments):  # the hint is for transposed points only
        assert ".T" not in str(e.value)


@pytest.mark.parametrize("X, u, fragments", [
    (GOOD_X + 0j, GOOD_U, ["X must hold real numbers", "complex128"]),
    (GOOD_X, GOOD_U.astype(bool), ["u must hold real numbers", "bool"]),
    (GOOD_X.astype(str), GOOD_U, ["X", "<U"]),
    (GOOD_X.astype(object), GOOD_U, ["X", "object"]),
])
def test_non_real_dtype_is_a_type_error(X, u, fragments):
    with pytest.raises(TypeError) as e:
        dorvak.solve(X, u, 0.0)
    for f in fragments:
        assert f in str(e.value)


def test_threads_give_the_serial_results():
    prs = problems("general", 4, 31) + problems("plane_x3", 4, 32)
    serial = [dorvak.solve(p.X, p.u, p.r0) for p in prs]
    results = [None] * len(prs)

    def work(i):
        for _ in range(3):
            results[i] = dorvak.solve(prs[i].X, prs[i].u, prs[i].r0)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(prs))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert all(same(a, b) for a, b in zip(results, serial))


def test_version_and_signature():
    cmake = (Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    assert dorvak.__version__ == re.search(r"project\(dorvak VERSION ([0-9.]+)", cmake)[1]
    assert dorvak.solve.__doc__.startswith(
        "solve(X: ArrayLike, u: ArrayLike, r0: float | None = None, "
        "camera: Camera | None = None) -> Candidates\n")
