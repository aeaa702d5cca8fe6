#!/usr/bin/env python3
"""Mutation test: single-point faults applied to a copy of the tree, each built and tested.

The faults are in tools/mutation_faults.txt, one a line:
    file | original text | replacement | tests [| equivalent: why]
where the original text must occur exactly once in the file (file@k: its k-th occurrence) and
tests is a ctest -R pattern (empty: every test but the slow and the Windows ones). A fault found
equivalent (no input tells it apart) says why in a fifth field; it is run all the same, and the
summary counts the killed among the others. '#' starts a comment line. The text fields are
literal; \\| stands for a '|' in them.

Each worker exports the revision (git archive) into its own directory, configures one build
there (no benches, no link-time optimisation), and then for each of its faults: writes the
fault, builds incrementally, runs the tests, writes the original back (as a new write, so that
the next build compiles it again). A fault is killed when the build or a test fails.

    python3 tools/mutation_test.py [--rev HEAD] [--workers 2] [--jobs 2] [--only PATTERN]
                                   [--lines 7,34] [--faults FILE] [--work /tmp/dorvak-mutation]

Prints one line per fault and a summary; --out writes the lines to a file as well.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import threading
import time

# Tests left out of every run: the Windows plug-in under wine, and the ones that compile the
# whole core again (package, build_mex, installed package).
EXCLUDE = r"^windows|^octave\.Package$|^octave\.BuildMex$|^install\.FindPackage$"


def parse_faults(path):
    faults = []
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [s.replace("\0", "|") for s in line.replace("\\|", "\0").split("|")]
            if len(fields) not in (4, 5):
                sys.exit(f"{path}:{lineno}: want 4 or 5 fields separated by '|', got {len(fields)}")
            file, original, replacement, tests = (s.strip() for s in fields[:4])
            equivalent = fields[4].strip() if len(fields) == 5 else ""
            faults.append(dict(line=lineno, file=file, original=original,
                               replacement=replacement, tests=tests, equivalent=equivalent))
    return faults


def run(cmd, cwd, log, timeout=None):
    with open(log, "a") as out:
        out.write("$ " + " ".join(cmd) + "\n")
        out.flush()
        try:
            return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            out.write("timed out\n")
            return -1


class Worker:
    def __init__(self, root, rev, work, index, jobs):
        self.dir = os.path.join(work, f"w{index}")
        self.build = os.path.join(self.dir, "build")
        self.log = os.path.join(work, f"w{index}.log")
        self.jobs = jobs
        if not os.path.isdir(self.build):
            os.makedirs(self.dir, exist_ok=True)
            archive = subprocess.run(["git", "-C", root, "archive", rev], check=True,
                                     stdout=subprocess.PIPE).stdout
            subprocess.run(["tar", "-x", "-C", self.dir], input=archive, check=True)
            if run(["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release",
                    "-DPython_EXECUTABLE=/usr/bin/python3", "-DDORVAK_BUILD_PYTHON=ON",
                    "-DDORVAK_BENCH=OFF", "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF"],
                   self.dir, self.log) != 0:
                sys.exit(f"configure failed, see {self.log}")
        if self.make() != 0:
            sys.exit(f"the unmutated tree does not build, see {self.log}")
        if self.test("") != 0:
            sys.exit(f"the unmutated tree fails its tests, see {self.log}")

    def make(self):
        return run(["cmake", "--build", "build", "-j", str(self.jobs)], self.dir, self.log,
                   timeout=1800)

    def test(self, pattern):
        cmd = ["ctest", "--test-dir", "build", "-j", str(self.jobs), "-E", EXCLUDE,
               "--timeout", "120", "--stop-on-failure"]
        if pattern:
            cmd += ["-R", pattern]
        return run(cmd, self.dir, self.log)

    def mutate(self, fault):
        file, _, nth = fault["file"].partition("@")
        path = os.path.join(self.dir, file)
        with open(path) as f:
            text = f.read()
        found = text.count(fault["original"])
        if found != 1 and not (nth and int(nth) <= found):
            return "invalid", f"found {found} times"
        at = -1
        for _ in range(int(nth) if nth else 1):
            at = text.index(fault["original"], at + 1)
        try:
            with open(path, "w") as f:
                f.write(text[:at] + fault["replacement"] + text[at + len(fault["original"]):])
            with open(self.log, "a") as out:
                out.write(f"\n=== line {fault['line']}: {fault['file']}: "
                          f"{fault['original']!r} -> {fault['replacement']!r}\n")
            if self.make() != 0:
                return "killed", "build"
            return ("killed", "tests") if self.test(fault["tests"]) != 0 else ("survived", "")
        finally:
            with open(path, "w") as f:
                f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rev", default="HEAD", help="the revision to mutate (git archive)")
    ap.add_argument("--faults", default=os.path.join(here, "mutation_faults.txt"))
    ap.add_argument("--work", default="/tmp/dorvak-mutation")
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--jobs", type=int, default=2, help="build and test jobs per worker")
    ap.add_argument("--only", default="", help="regex: only faults whose file or text matches")
    ap.add_argument("--lines", default="",
                    help="only the faults on these lines of the list (e.g. 7,34,35)")
    ap.add_argument("--out", default="")
    args = ap.parse_args()

    faults = parse_faults(args.faults)
    if args.only:
        faults = [f for f in faults if re.search(args.only, f"{f['file']} {f['original']}")]
    if args.lines:
        wanted = {int(x) for x in args.lines.split(",")}
        faults = [f for f in faults if f["line"] in wanted]
    # By commit, so that a copy made of another HEAD is never taken for this one.
    commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", args.rev], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    work = os.path.join(args.work, commit)
    os.makedirs(work, exist_ok=True)
    print(f"{len(faults)} faults on {args.rev} ({commit}), in {work}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        workers = list(pool.map(lambda i: Worker(root, commit, work, i, args.jobs),
                                range(args.workers)))
    free = list(workers)
    lock = threading.Condition()
    results = {}

    def one(fault):
        with lock:
            lock.wait_for(lambda: free)
            w = free.pop()
        start = time.time()
        try:
            outcome = w.mutate(fault)
        finally:
            with lock:
                free.append(w)
                lock.notify()
        line = (f"{outcome[0]:8} {outcome[1]:6} {time.time() - start:5.0f}s  "
                f"line {fault['line']:3}  {fault['file']}: {fault['original']!r} -> "
                f"{fault['replacement']!r}")
        print(line, flush=True)
        results[fault["line"]] = (outcome, line)

    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        list(pool.map(one, faults))
    # Every worker's tree rebuilt as it was, so that the next run starts clean.
    for w in workers:
        w.make()

    lines = [results[f["line"]][1] + ("  [equivalent]" if f["equivalent"] else "")
             for f in faults]
    outcomes = [results[f["line"]][0][0] for f in faults]
    killed, survived = outcomes.count("killed"), outcomes.count("survived")
    counted = [o for f, o in zip(faults, outcomes) if not f["equivalent"] and o != "invalid"]
    share = 100.0 * counted.count("killed") / len(counted) if counted else 0
    summary = (f"{len(faults)} faults: {killed} killed, {survived} survived, "
               f"{outcomes.count('invalid')} invalid; {len(faults) - len(counted)} marked "
               f"equivalent or invalid; killed {counted.count('killed')} of the other "
               f"{len(counted)} ({share:.0f} %)")
    print(summary)
    for l in lines:
        if l.startswith("survived"):
            print("  " + l)
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines + [summary]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
