"""Every entry's arguments, converted and checked before any work: a wrong type raises
TypeError naming the argument, a bad value ValueError naming it."""
import numpy as np
import pytest

import dorvak

K = np.array([[1000.0, 0, 652], [0, 1010, 347], [0, 0, 1]])
rng = np.random.default_rng(3)
X = np.column_stack([rng.uniform(-2, 2, (30, 2)), rng.uniform(4, 10, 30)])
U = X[:, :2] / X[:, 2:]
POSE = dorvak.ransac(X, U)
CAM = dorvak.Camera(K)


# (entry, positional arguments, keywords, error, fragment of its message). OptionError, an
# option's value of the wrong type, is a TypeError (and a ValueError, as these were before).
@pytest.mark.parametrize("call, args, kwargs, error, fragment", [
    (dorvak.solve, (X[:6], U[:6]), {"camera": "rows"}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.solve, (X[:6], U[:6]), {"camera": 5}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.solve, (X[:6], U[:6], "0"), {}, TypeError, "r0 must be a real number, got str"),
    (dorvak.solve, (X[:6], U[:6], True), {}, TypeError, "r0 must be a real number, got bool"),
    (dorvak.solve, (X[:6], U[:6].astype(object)), {}, TypeError, "u must hold real numbers"),
    (dorvak.ransac, (X, U), {"camera": "rows"}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.ransac, (X, U), {"camera": 5}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.ransac, (X, U), {"camera": K}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.ransac, (X, U), {"r0": "0"}, TypeError, "r0 must be a real number"),
    (dorvak.ransac, (X, U), {"r0": [0.0]}, TypeError, "r0 must be a real number"),
    (dorvak.ransac, (X + 0j, U), {}, TypeError, "X must hold real numbers"),
    (dorvak.ransac, (X, U), {"threshold": "1e-3"}, dorvak.OptionError, "threshold must be"),
    (dorvak.ransac, (X, U), {"model": 1}, dorvak.OptionError, "model must be"),
    (dorvak.ransac, (X, U), {"max_iterations": None}, dorvak.OptionError, "max_iterations must"),
    (dorvak.ransac, (X, U), {"match_scores": ["a"] * 30}, dorvak.OptionError, "match_scores must"),
    (dorvak.ransac, (X, U), {"angular_velocity": "abc"}, dorvak.OptionError, "angular_velocity"),
    (dorvak.project, (X, "pose"), {}, TypeError, "pose must be a dorvak.Pose"),
    (dorvak.project, (X, CAM), {}, TypeError, "got dorvak.Camera"),
    (dorvak.project, (X, POSE), {"camera": "rows"}, TypeError, "camera must be a dorvak.Camera"),
    (dorvak.project, (X, POSE), {"r0": "0"}, TypeError, "r0 must be a real number"),
    (dorvak.project, (X.astype(str), POSE), {}, TypeError, "X must hold real numbers"),
    (dorvak.Camera, ("K",), {}, TypeError, "K must hold real numbers"),
    (dorvak.Camera, (K, "k1"), {}, TypeError, "dist must hold real numbers"),
    (dorvak.Camera, (K,), {"readout": 5}, TypeError, "readout must be 'rows' or 'columns'"),
    (dorvak.Camera, (K,), {"r0": "5"}, TypeError, "r0 must be a real number"),
    (dorvak.Camera, (K,), {"reversed": "yes"}, TypeError, "reversed must be True or False"),
    (dorvak.Camera, (K,), {"lines": "720"}, TypeError, "lines must be a positive whole number"),
    (dorvak.ransac, (X,), {}, TypeError, "ransac() needs u"),
    (dorvak.solve, (X[:6], U[:6], 0.0, None, 1), {}, TypeError, "at most 4 positional"),
    (dorvak.project, (X, POSE), {"X": X}, TypeError, "multiple values for X"),
])
def test_wrong_types_raise_type_error_naming_the_argument(call, args, kwargs, error, fragment):
    with pytest.raises(error) as e:
        call(*args, **kwargs)
    assert fragment in str(e.value) and len(str(e.value)) < 500


@pytest.mark.parametrize("call, args, kwargs, fragment", [
    (dorvak.Camera, (K,), {"lines": 1.5}, "lines must be a positive whole number"),
    (dorvak.Camera, (K,), {"lines": -720}, "lines must be a positive whole number"),
    (dorvak.Camera, (K,), {"reversed": 2}, "reversed must be True or False"),
    (dorvak.Camera, (K,), {"r0": np.inf}, "r0 must be finite"),
    (dorvak.ransac, ([[1, 2, 3], [4, 5]], U), {}, "X must be an array of real numbers"),
    (dorvak.solve, (X[:6], U[:6]), {"r0": 0.0, "camera": CAM}, "r0 is the camera's"),
])
def test_bad_values_raise_value_error_naming_the_argument(call, args, kwargs, fragment):
    with pytest.raises(ValueError) as e:
        call(*args, **kwargs)
    assert fragment in str(e.value) and not isinstance(e.value, TypeError)


def test_flags_and_whole_numbers_of_numpy_types_make_the_same_camera():
    a = dorvak.Camera(K, reversed=True, lines=720)
    b = dorvak.Camera(K, reversed=np.bool_(True), lines=np.int64(720))
    c = dorvak.Camera(K, reversed=1, lines=720.0)
    for other in (b, c):
        assert other.reversed and other.lines == a.lines == 720


BIG_X = np.column_stack([rng.uniform(-2, 2, (1000, 2)), rng.uniform(4, 10, 1000)])
BIG_U = BIG_X[:, :2] / BIG_X[:, 2:]


def keywords_listed(message):
    return message.split("its keywords are ")[1].replace(" and ", ", ").split(", ")


# An unknown keyword: OptionError, which is the ValueError asked for and the TypeError Python
# raises for one; short, naming it, the keyword meant and every valid one.
@pytest.mark.parametrize("call, args, key, meant", [
    (dorvak.ransac, (BIG_X, BIG_U), "maxIterations", "MATLAB's spelling: in Python max_iterations"),
    (dorvak.ransac, (BIG_X, BIG_U), "reprojectionError", "OpenCV's name: here threshold"),
    (dorvak.ransac, (BIG_X, BIG_U), "iterationsCount", "OpenCV's name: here max_iterations"),
    (dorvak.ransac, (BIG_X, BIG_U), "Max_Seconds", "did you mean max_seconds?"),
    (dorvak.ransac, (BIG_X, BIG_U), "flags", None),
    (dorvak.ransac, (BIG_X, BIG_U), "k" * 5000, None),
    (dorvak.solve, (X[:6], U[:6], 0.0), "preRotation", None),  # no keyword of solve
    (dorvak.project, (BIG_X, POSE), "R0", "did you mean r0?"),
    (dorvak.Camera, (K,), "distCoeffs", "OpenCV's name: here dist"),
    (dorvak.Camera, (K,), "zoom", None),
])
def test_unknown_keyword_names_it_and_the_valid_ones(call, args, key, meant):
    with pytest.raises(dorvak.OptionError) as e:
        call(*args, **{key: 1})
    message = str(e.value)
    assert isinstance(e.value, ValueError) and isinstance(e.value, TypeError)
    assert len(message) < 500 and f"has no keyword '{key[:20]}" in message
    if meant:
        assert f"({meant})" in message
    else:
        assert " (" not in message.split(";")[0]
    names = {dorvak.ransac: "X u r0 threshold confidence max_iterations model pre_rotation seed "
                            "sampler angular_velocity angular_velocity_uncertainty match_scores "
                            "omega_max max_seconds min_inliers motion_order velocity "
                            "velocity_uncertainty prior_pose prior_rotation_uncertainty "
                            "prior_c_uncertainty camera",
             dorvak.solve: "X u r0 camera", dorvak.project: "X pose r0 camera",
             dorvak.Camera: "K dist readout r0 reversed lines fisheye image_size "
                            "line_time"}[call]
    assert keywords_listed(message) == names.split()


@pytest.mark.parametrize("option, value, meant", [
    ("sampler", "sixPoint", "(MATLAB's spelling; in Python 'six_point')"),
    ("sampler", "SixPoint", "(C++'s spelling; in Python 'six_point')"),
    ("model", "Exact", "(C++'s spelling; in Python 'exact')"),
    ("model", "LINEARISED", "(in Python 'linearised')"),
    ("model", "rigid", None),
])
def test_another_spelling_of_a_choice_names_the_python_one(option, value, meant):
    with pytest.raises(ValueError) as e:
        dorvak.ransac(X, U, **{option: value})
    assert str(e.value).endswith(f"got '{value}'" + (" " + meant if meant else ""))
