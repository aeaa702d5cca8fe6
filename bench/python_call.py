"""dorvak.ransac from Python against the C++ call on the same data, in one pinned process tree.

    python3 bench/python_call.py [BUILD] [--core K] [--rounds R]

For 10^4 and 10^6 points (the large-scene rows of make bench: camera turning at 30 deg/frame,
1 px noise, 30 % outliers) BUILD/bench/ransac_call writes the scene and times the C++ call;
this script then times dorvak.ransac (BUILD/python) on the same file, alternating the two R
times (default 3). Prints the median seconds per call of each, the Python call over the C++
one, and the time per point at 10^6 over that at 10^4. Everything runs on core K (default:
the last one this process may use).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def read_scene(path):
    with open(path, "rb") as f:
        n = int(np.fromfile(f, dtype=np.int64, count=1)[0])
        r0 = float(np.fromfile(f, dtype=np.float64, count=1)[0])
        X = np.fromfile(f, dtype=np.float64, count=3 * n).reshape(n, 3)
        u = np.fromfile(f, dtype=np.float64, count=2 * n).reshape(n, 2)
    return X, u, r0


def main():
    args = sys.argv[1:]
    build = args[0] if args and not args[0].startswith("--") else "build"
    opt = lambda name, default: int(args[args.index(name) + 1]) if name in args else default
    core = opt("--core", max(os.sched_getaffinity(0)))
    rounds = opt("--rounds", 3)
    os.sched_setaffinity(0, {core})  # the helper inherits it
    sys.path.insert(0, os.path.join(build, "python"))
    import dorvak

    helper = os.path.join(build, "bench", "ransac_call")
    per_point = {}
    print(f"core {core}, {rounds} rounds, median seconds per call")
    print("| points | C++ | Python | Python / C++ |")
    print("|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        for n, calls in ((10**4, 20), (10**6, 1)):
            path = os.path.join(tmp, f"scene{n}")
            cpp, py = [], []
            for _ in range(rounds):
                out = subprocess.run([helper, str(n), path, str(calls)], check=True,
                                     capture_output=True, text=True).stdout.split("\n")
                cpp += [float(line.split()[0]) for line in out if line]
                X, u, r0 = read_scene(path)
                inliers = int(out[0].split()[1])
                for _ in range(calls):
                    t0 = time.perf_counter()
                    pose = dorvak.ransac(X, u, r0)
                    py.append(time.perf_counter() - t0)
                    assert int(pose.inliers.sum()) == inliers, "not the C++ call's result"
            c, p = statistics.median(cpp), statistics.median(py)
            per_point[n] = (c / n, p / n)
            print(f"| {n} | {c:.4g} | {p:.4g} | {p / c:.3f} |")
    small, large = per_point[10**4], per_point[10**6]
    print(f"\ntime per point, 10^6 over 10^4: C++ {large[0] / small[0]:.3f}, "
          f"Python {large[1] / small[1]:.3f}")


if __name__ == "__main__":
    main()
