"""dorvak.ransac and dorvak.project: layout of the results, arguments, hostile input."""
import ast
import re
import threading
from pathlib import Path

import numpy as np
import pytest

import dorvak


def rotation(a):
    th = np.linalg.norm(a)
    if th == 0:
        return np.eye(3)
    k = a / th
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + np.sin(th) * K + (1 - np.cos(th)) * K @ K


def scene(seed, n=60, outliers=0.3, deg_per_frame=20.0):
    """A camera turning about its centre, x(s) = exp(s[w]x)(R X + C + s t), r0 = 0; each
    row the fixed point of u1 <- x1(u1) / x3(u1). Rows span +-0.36, one frame 0.72."""
    rng = np.random.default_rng(seed)
    R = rotation(rng.normal(size=3))
    C = -R @ (7 * rng.normal(size=3) / np.linalg.norm(rng.normal(size=3)))
    w = np.radians(deg_per_frame) / 0.72 * (lambda d: d / np.linalg.norm(d))(rng.normal(size=3))
    t = 0.05 / 0.72 * (lambda d: d / np.linalg.norm(d))(rng.normal(size=3))
    X, u = [], []
    while len(X) < n:
        ray = np.array([rng.uniform(-0.36, 0.36), rng.uniform(-0.64, 0.64), 1])
        Xk = R.T @ (rng.uniform(4, 10) * ray - C)
        u1 = 0.0
        for _ in range(200):
            x = rotation(u1 * w) @ (R @ Xk + C + u1 * t)
            u1, prev = x[0] / x[2], u1
            if abs(u1 - prev) < 1e-14:
                break
        if abs(u1) <= 0.36 and abs(x[1] / x[2]) <= 0.64:
            X.append(Xk)
            u.append([u1, x[1] / x[2]])
    X, u = np.array(X), np.array(u)
    bad = rng.permutation(n)[: int(outliers * n)]
    u[bad] = rng.uniform([-0.36, -0.64], [0.36, 0.64], size=(len(bad), 2))
    inlier = np.ones(n, bool)
    inlier[bad] = False
    return X, u, R, C, inlier


def test_recovers_the_pose_and_its_inliers():
    X, u, R, C, inlier = scene(1)
    p = dorvak.ransac(X, u)
    assert p.ok and p.model == "centred"
    assert p.R.shape == (3, 3) and p.C.shape == p.t.shape == p.w.shape == (3,)
    # R in NumPy's row order: a transposed copy would fail this.
    assert np.abs(p.R - R).max() < 1e-6 and np.abs(p.C - C).max() < 1e-6
    assert p.inliers.dtype == np.bool_ and np.array_equal(p.inliers, inlier)
    assert p.rms < 1e-9 and p.iterations >= 1 and p.solver_calls >= 1
    uv = dorvak.project(X, p)
    assert uv.shape == (len(X), 2)
    assert np.abs(uv[inlier] - u[inlier]).max() < 1e-9
    assert repr(p) == f"<dorvak.Pose: ok, {inlier.sum()} of {len(X)} inliers>"


@pytest.mark.parametrize("model", ["centred", "exact", "linearised"])
def test_models_and_options(model):
    X, u, R, C, inlier = scene(2, deg_per_frame=5.0)
    p = dorvak.ransac(X.tolist(), np.asfortranarray(u), 0.0, threshold=4e-3, confidence=0.999,
                      max_iterations=500, model=model, pre_rotation=R, seed=3)
    assert p.ok and p.model == model
    assert np.degrees(np.arccos(np.clip((np.trace(p.R @ R.T) - 1) / 2, -1, 1))) < 0.5


def test_same_seed_same_result_also_from_threads():
    X, u, *_ = scene(4)
    ref = dorvak.ransac(X, u, seed=9)
    results = [None] * 4

    def work(i):
        results[i] = dorvak.ransac(X, u, seed=9)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for r in results:
        assert np.array_equal(r.R, ref.R) and np.array_equal(r.inliers, ref.inliers)


@pytest.mark.parametrize("offset, scale", [(1e3, 1), (1e4, 1), (1e5, 1), (1e6, 1), (0, 1e-150),
                                           (0, 1e-30), (0, 1e-10), (0, 1e10), (0, 1e30),
                                           (0, 1e150), (1e6, 1e30)])
def test_any_world_origin_and_units(offset, scale):
    """The same images of the scene moved by (d, d, d) and scaled: the pose moved and scaled
    with it, the camera centre to 1e-6 of the scene's size, exactly the true inliers."""
    X, u, R, C, inlier = scene(6, n=100)
    p = dorvak.ransac(scale * (X + offset), u)
    assert p.ok and np.array_equal(p.inliers, inlier)
    assert np.abs(p.R - R).max() < 1e-6
    centre = -R.T @ C + offset
    # The largest coordinate: at 1e-150 the squares of the errors underflow.
    assert np.abs(-p.R.T @ p.C - scale * centre).max() < 1e-6 * scale


def hostile():
    X, u, *_ = scene(5, n=30)
    nan = np.full_like(X, np.nan)
    line = np.outer(np.arange(30.0), [1, 2, 3]) + [0, 0, 4]
    return [(X[:5], u[:5], {}, "invalid input", "at least 6 points are needed, got 5"),
            (nan, u, {}, "too few inliers", "every point was left out"),
            (np.tile(X[0], (30, 1)), u, {}, "degenerate points", "collinear"),
            (line, u, {}, "degenerate points", "collinear"),
            (X, np.full_like(u, np.inf), {}, "too few inliers", "every point was left out"),
            (X, u, {"r0": np.nan}, "invalid input", "must be finite"),
            (X, u[::-1].copy(), {"max_iterations": 30}, "too few inliers", "12 of the points")]


@pytest.mark.parametrize("X, u, options, status, reason", hostile(),
                         ids=["five points", "nan", "same point", "on a line", "inf", "nan r0",
                              "no inliers"])
def test_hostile_input_gives_no_pose(X, u, options, status, reason):
    p = dorvak.ransac(X, u, **options)
    assert not p.ok and not p.inliers.any() and np.isnan(p.R).all() and np.isnan(p.rms)
    assert p.status == status and reason in p.reason
    assert p.inliers.shape == (len(X),)
    assert np.isnan(dorvak.project(X, p)).all()
    assert repr(p).startswith(f"<dorvak.Pose: {status}, 0 of")


# The MEX gateway's rules, in Python's words: every invalid option raises ValueError naming it.
@pytest.mark.parametrize("option, value, must", [
    ("threshold", 0.0, "a positive real number"),
    ("threshold", -1, "a positive real number"),
    ("threshold", np.inf, "a positive real number"),
    ("threshold", np.nan, "a positive real number"),
    ("threshold", "1e-3", "a positive real number"),
    ("threshold", True, "a positive real number"),
    ("confidence", 2, "a real number from 0 to 1"),
    ("confidence", -1e-9, "a real number from 0 to 1"),
    ("confidence", np.nan, "a real number from 0 to 1"),
    ("max_iterations", 0, "a positive whole number"),
    ("max_iterations", -5, "a positive whole number"),
    ("max_iterations", 2.5, "a positive whole number"),
    ("max_iterations", 2**31, "a positive whole number"),
    ("max_iterations", None, "a positive whole number"),
    ("model", "rigid", "'centred', 'exact' or 'linearised'"),
    ("model", 1, "'centred', 'exact' or 'linearised'"),
    ("pre_rotation", 2 * np.eye(3), "a 3x3 rotation matrix or None"),
    ("pre_rotation", np.diag([1.0, 1, -1]), "a 3x3 rotation matrix or None"),
    ("pre_rotation", np.full((3, 3), np.nan), "a 3x3 rotation matrix or None"),
    ("seed", -1, "a whole number from 0 to 2^64 - 1"),
    ("seed", 2**64, "a whole number from 0 to 2^64 - 1"),
    ("seed", 0.5, "a whole number from 0 to 2^64 - 1"),
])
def test_invalid_option_raises_naming_it(option, value, must):
    X, u, *_ = scene(6, n=20)
    with pytest.raises(ValueError, match=re.escape(f"{option} must be {must}")):
        dorvak.ransac(X, u, **{option: value})


def test_whole_numbers_of_any_integer_type_are_accepted():
    X, u, *_ = scene(7, n=30, outliers=0.0)
    ref = dorvak.ransac(X, u, max_iterations=50, seed=2**64 - 1)
    for it, seed in [(np.int32(50), np.uint64(2**64 - 1)), (50.0, 2**64 - 1)]:
        p = dorvak.ransac(X, u, max_iterations=it, seed=seed)
        assert p.ok and np.array_equal(p.R, ref.R)


@pytest.mark.parametrize("args, error, fragments", [
    ((np.ones((3, 20)), np.ones((20, 2))), ValueError, ["X must have shape (N, 3)", "pass X.T"]),
    ((np.ones((20, 3)), np.ones((2, 20))), ValueError, ["u must have shape (N, 2)", "pass u.T"]),
    ((np.ones((20, 3)), np.ones((19, 2))), ValueError, ["same number of rows", "20 and 19"]),
    ((np.ones((20, 3)), np.ones((20, 2)), 0.0, 4e-3, 0.99, 10, "rigid"), ValueError,
     ["model must be", "'rigid'"]),
])
def test_wrong_arguments_name_the_argument(args, error, fragments):
    with pytest.raises(error) as e:
        dorvak.ransac(*args)
    for f in fragments:
        assert f in str(e.value)


def test_wrong_pre_rotation_or_dtype():
    X, u = np.ones((20, 3)), np.ones((20, 2))
    with pytest.raises(ValueError, match=r"pre_rotation must have shape \(3, 3\)"):
        dorvak.ransac(X, u, pre_rotation=np.eye(4))
    with pytest.raises(TypeError, match="X must hold real numbers"):
        dorvak.ransac(X + 0j, u)


@pytest.mark.parametrize("options", [
    {"sampler": "band"}, {"sampler": "six_point"}, {"sampler": "auto", "match_scores": "good"},
    {"angular_velocity": "truth", "angular_velocity_uncertainty": 0.01},
    {"sampler": "band", "angular_velocity": "truth", "omega_max": 2.0}])
def test_samplers_recover_the_pose(options):
    X, u, R, C, inlier = scene(6, n=80, outliers=0.5)
    options = dict(options)
    if options.get("match_scores") == "good":
        options["match_scores"] = inlier.astype(float) + np.linspace(0, 0.5, len(X))
    if options.get("angular_velocity") == "truth":
        # The scene's w, drawn as scene() draws it.
        rng = np.random.default_rng(6)
        rng.normal(size=3), rng.normal(size=3), rng.normal(size=3)
        d = rng.normal(size=3)
        options["angular_velocity"] = np.radians(20.0) / 0.72 * d / np.linalg.norm(d)
    p = dorvak.ransac(X, u, **options)
    assert p.ok and np.array_equal(p.inliers, inlier)
    assert np.abs(p.R - R).max() < 1e-6 and np.abs(p.C - C).max() < 1e-6


@pytest.mark.parametrize("options, fragment", [
    ({"sampler": "fast"}, "sampler must be 'auto', 'band' or 'six_point'"),
    ({"omega_max": 0.0}, "omega_max must be a positive real number, got 0.0"),
    ({"max_seconds": -1.0}, "max_seconds must be a real number >= 0 (0: no limit), got -1.0"),
    ({"max_seconds": np.inf}, "max_seconds must be a real number >= 0 (0: no limit), got inf"),
    ({"angular_velocity_uncertainty": -0.1}, "angular_velocity_uncertainty must be"),
    ({"angular_velocity": [0.1, np.nan, 0]}, "angular_velocity must be a finite (3,) array or None"),
    ({"angular_velocity": [0.1, 0.2]}, "angular_velocity must be a finite (3,) array or None"),
    ({"angular_velocity": [0.1, 0.2, 0], "sampler": "six_point"}, "needs sampler 'auto' or 'band'"),
    ({"match_scores": np.ones(19)}, "one score per point, got 19 for 20"),
    ({"match_scores": np.r_[np.ones(19), np.nan]}, "match_scores must be a (N,) array of finite scores or None"),
    ({"min_inliers": 11}, "min_inliers must be a whole number from 12 to N (just 12 for fewer points), got 11"),
    ({"min_inliers": 12.5}, "min_inliers must be a whole number from 12 to N"),
    ({"min_inliers": 21}, "min_inliers must be a whole number from 12 to N (just 12 for fewer points), got 21 for 20 points"),
    ({"motion_order": "Still"}, "motion_order must be 'auto', 'still', 'constant' or 'accelerating', got 'Still'"),
    ({"velocity": [0, np.inf, 0]}, "velocity must be a finite (3,) array or None"),
    ({"velocity_uncertainty": -1.0}, "velocity_uncertainty must be a real number >= 0, got -1.0"),
    ({"prior_pose": np.eye(3)}, "prior_pose must have shape (3, 4)"),
    ({"prior_pose": np.c_[2 * np.eye(3), np.zeros(3)]}, "prior_pose must be a (3, 4) array [R C] with R a rotation, or None"),
    ({"prior_pose": np.c_[np.eye(3), [0, np.nan, 0]]}, "prior_pose must be a (3, 4) array [R C]"),
    ({"prior_rotation_uncertainty": np.nan}, "prior_rotation_uncertainty must be a real number >= 0"),
    ({"prior_c_uncertainty": -0.5}, "prior_c_uncertainty must be a real number >= 0, got -0.5"),
])
def test_bad_option_values_raise(options, fragment):
    with pytest.raises(ValueError) as e:
        dorvak.ransac(np.ones((20, 3)), np.ones((20, 2)), **options)
    assert fragment in str(e.value)


def all_outliers(n=200):
    rng = np.random.default_rng(11)
    return (rng.uniform(-2, 2, (n, 3)) + [0, 0, 7],
            rng.uniform([-0.36, -0.64], [0.36, 0.64], (n, 2)))


def test_time_budget_ends_a_search_that_finds_nothing():
    # Ten million samples would take hours; the budget ends the call with no pose.
    X, u = all_outliers()
    p = dorvak.ransac(X, u, max_iterations=10**7, max_seconds=0.2, confidence=1)
    assert not p.ok and 0 < p.iterations < 10**7 and np.isnan(p.R).all()


def test_ctrl_c_stops_a_call():
    import signal
    import time
    X, u = all_outliers()
    timer = threading.Timer(0.2, lambda: signal.raise_signal(signal.SIGINT))
    timer.start()
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        dorvak.ransac(X, u, max_iterations=10**7, sampler="six_point", confidence=1)
    timer.join()
    assert time.monotonic() - start < 60


def ransac_signature():
    """(name, default) of each parameter in the first line of ransac's docstring, which the
    module writes from the estimator's table of options."""
    first = dorvak.ransac.__doc__.splitlines()[0]
    inner = first[first.index("(") + 1:first.rindex(") -> ")]
    params = []
    for p in inner.split(", "):
        name, _, rest = p.partition(": ")
        params.append((name, ast.literal_eval(rest.split(" = ")[1]) if " = " in rest else ...))
    return params


def test_docstring_and_stub_follow_the_options():
    params = ransac_signature()
    names = [name for name, _ in params]
    assert names[:3] == ["X", "u", "r0"] and names[-1] == "camera"
    # Every parameter is described, in the signature's order.
    body = dorvak.ransac.__doc__.split("\n", 1)[1]
    described = re.findall(r"(?:^|; )(\w+): ", body, flags=re.M)
    assert [d for d in described if d in names] == names
    # The stub has the same parameters and defaults, and the choices the errors list.
    stub = ast.parse((Path(__file__).parent.parent / "dorvak" / "__init__.pyi").read_text())
    f = next(n for n in stub.body if isinstance(n, ast.FunctionDef) and n.name == "ransac")
    assert [a.arg for a in f.args.args] == names
    defaults = [...] * (len(names) - len(f.args.defaults)) + [
        ast.literal_eval(d) for d in f.args.defaults]
    assert defaults == [default for _, default in params]
    X, u = np.ones((20, 3)), np.ones((20, 2))
    for a in f.args.args:
        if isinstance(a.annotation, ast.Subscript) and ast.unparse(a.annotation.value) == "Literal":
            choices = ast.literal_eval(a.annotation.slice)
            with pytest.raises(ValueError) as e:
                dorvak.ransac(X, u, **{a.arg: "?"})
            listed = re.findall(r"'(\w+)'", str(e.value).split(" got ")[0])
            assert listed == list(choices), a.arg
