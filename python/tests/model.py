"""Random problems drawn from the camera model itself, with their ground truth.

The same model as the C++ tests' model problems: each image point is consistent with its own
offset s = u1 - r0 (P(X) is affine in s, so u1 solves a quadratic; the root next to the
perspective projection is taken, both roots computed without cancellation). Arrays are in
the module's layout, one point per row.
"""
from dataclasses import dataclass

import numpy as np

SCENES = ("general", "plane_x3", "tilted_plane")


@dataclass
class Problem:
    X: np.ndarray  # (6, 3)
    u: np.ndarray  # (6, 2)
    r0: float
    v: np.ndarray
    w: np.ndarray
    C: np.ndarray
    t: np.ndarray


def cross(a):
    return np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])


def moved(v, w, C, t, X, s):
    I = np.eye(3)
    return (I + s * cross(w)) @ (I + cross(v)) @ X + C + s * t


def residual(X, u, r0, v, w, C, t):
    """Largest |q x P(X)| over the six correspondences, relative to |q| |P(X)|."""
    worst = 0.0
    for x, (u1, u2) in zip(X, u):
        q = np.array([u1, u2, 1.0])
        P = moved(v, w, C, t, x, u1 - r0)
        worst = max(worst, np.linalg.norm(np.cross(q, P)) / (np.linalg.norm(q) * np.linalg.norm(P)))
    return worst


def pose_errors(cands, pr):
    """Relative error of the stacked (v, w, C, t) of every candidate against the truth."""
    truth = np.concatenate([pr.v, pr.w, pr.C, pr.t])
    got = np.hstack([cands.v, cands.w, cands.C, cands.t])
    return np.linalg.norm(got - truth, axis=1) / np.linalg.norm(truth)


def _unit_orthogonal(n):
    # Any unit vector orthogonal to n; which one does not matter for the scene.
    a = np.array([1.0, 0, 0]) if abs(n[0]) < 0.9 else np.array([0, 1.0, 0])
    e = np.cross(n, a)
    return e / np.linalg.norm(e)


def draw(rng, scene, r0_zero=False):
    U = lambda *shape: rng.uniform(-1.0, 1.0, shape)
    while True:
        v, w, C, t = 0.1 * U(3), 0.1 * U(3), U(3), 0.1 * U(3)
        r0 = 0.0 if r0_zero else 0.5 * U()[()]

        # Points lie about 6 units in front of the camera, whose axis is close to world X3.
        e1, e2 = np.array([1.0, 0, 0]), np.array([0, 1.0, 0])
        origin = np.array([0, 0, 6.0]) - C
        if scene == "tilted_plane":
            n = np.array([U()[()], U()[()], 1.5])
            n /= np.linalg.norm(n)
            e1 = _unit_orthogonal(n)
            e2 = np.cross(n, e1)
        h = np.round(origin[2])  # an exact plane height for plane_x3
        X, u = np.empty((6, 3)), np.empty((6, 2))
        ok = True
        for k in range(6):
            if scene == "general":
                x = origin + 2 * U(3)
            else:
                x = origin + 2 * U()[()] * e1 + 2 * U()[()] * e2
            if scene == "plane_x3":
                x[2] = h
            X[k] = x

            # P(s) = a + s b, u1 = P1/P3, s = u1 - r0:
            #   b3 s^2 + (a3 + r0 b3 - b1) s + r0 a3 - a1 = 0.
            a = moved(v, w, C, t, x, 0.0)
            b = moved(v, w, C, t, x, 1.0) - a
            s0 = a[0] / a[2] - r0
            A2, A1, A0 = b[2], a[2] + r0 * b[2] - b[0], r0 * a[2] - a[0]
            # Both roots without cancellation (the textbook formula loses digits of u1).
            disc = A1 * A1 - 4 * A2 * A0
            if not disc >= 0:
                ok = False
                break
            q = -0.5 * (A1 + np.copysign(np.sqrt(disc), A1))
            if q == 0:
                ok = False
                break
            r1 = q / A2 if A2 != 0 else np.inf
            r2 = A0 / q
            s = r1 if abs(r1 - s0) < abs(r2 - s0) else r2
            P = a + s * b
            if not P[2] > 1.0:
                ok = False
                break
            u[k] = (s + r0, P[1] / P[2])
        if ok:
            return Problem(X, u, float(r0), v, w, C, t)
