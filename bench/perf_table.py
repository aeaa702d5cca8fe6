"""The performance table of docs/performance.md from dorvak_bench's JSON output.

    python3 bench/perf_table.py build/bench/results.json

Prints a Markdown table: microseconds per call, heap allocations and KiB per call, the
ratios to BM_EigenSolver20 and to OpenCV's EPnP on the same points in general position, and for
a row NAME/dorvak[/ARGS] its ratio to each NAME/opencv_PIPELINE[/ARGS] and to NAME/floor[/ARGS]
(the same points).
"""
import json
import re
import sys

FLOOR = "BM_EigenSolver20"
EPNP = "BM_SolvePnP/EPnP/general"
SCALE_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def against_others(name, us):
    """NAME/dorvak[/ARGS] over each NAME/opencv_PIPELINE[/ARGS] and NAME/floor[/ARGS]:
    "0.57 (p3p_lm), ...", "2.10 (floor)"; else "-"."""
    parts = name.split("/")
    if len(parts) < 2 or parts[1] != "dorvak":
        return "-"
    out = []
    for other, t in us.items():
        o = other.split("/")
        if len(o) == len(parts) and o[0] == parts[0] and o[2:] == parts[2:] \
                and (o[1].startswith("opencv_") or o[1] == "floor"):
            out.append(f"{us[name] / t:.2f} ({o[1].removeprefix('opencv_')})")
    return ", ".join(out) or "-"


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    # With --benchmark_repetitions the medians stand for each row.
    rows = [b for b in data["benchmarks"] if b.get("aggregate_name") == "median"]
    for b in rows:
        b["name"] = b["run_name"]
    # Runs in random order (--benchmark_enable_random_interleaving) list in registration order.
    rows.sort(key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
    if not rows:
        rows = [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    for b in rows:  # the suffixes of fixed iteration counts and manual timing
        b["name"] = re.sub(r"/(iterations:\d+|manual_time)", "", b["name"])
    us = {b["name"]: b["real_time"] * SCALE_US[b["time_unit"]] for b in rows}
    floor, epnp = us.get(FLOOR), us.get(EPNP)
    print("| benchmark | µs per call | allocations | KiB | / EigenSolver20 | / EPnP | / OpenCV, floor |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for b in rows:
        t = us[b["name"]]
        ratio = lambda base: f"{t / base:.2f}" if base else "-"
        print(f"| `{b['name']}` | {t:.1f} | {b.get('allocs', 0):.0f} | "
              f"{b.get('bytes', 0) / 1024:.1f} | {ratio(floor)} | {ratio(epnp)} | "
              f"{against_others(b['name'], us)} |")
    ctx = data.get("context", {})
    reps = rows[0].get("repetitions", 1) if rows else 0
    print(f"\n{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, one thread, "
          f"median of {reps} runs, {ctx.get('date', '')[:10]}")


if __name__ == "__main__":
    main()
