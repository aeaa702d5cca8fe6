"""Plots of bench/ransac_eval's CSV files.

    python3 bench/ransac_plot.py DIR [ignored flags]

DIR/estimator.png, the figure for users, from DIR/ransac_eval_camera_turning.csv: dorvakRansac
against the global-shutter pipelines, rotation and camera-centre error and the failure rate
against angular velocity at each image noise, 25 % outliers. And for each
DIR/ransac_eval_<truth>.csv, DIR/ransac_eval_<truth>.png: every pipeline (the ablations too),
one column per outlier share, at the largest noise. And from DIR/ransac_eval_outliers.csv,
DIR/estimator_outliers.png: the failure rate and the time against OpenCV's solvePnPRansac per
outlier share, each sampler and OpenCV.
"""
import csv
import math
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from plot_eval import PNG_METADATA, readable_log_axis  # noqa: E402  (shared with the other plots)

LABELS = {
    "dorvakRansac": "dorvakRansac",
    "opencv_p3p_lm": "OpenCV P3P RANSAC + LM (global shutter)",
    "opencv_then_rs_least_squares": "the same, then rolling-shutter least squares",
    "dorvak_ransac_no_refinement": "RANSAC over dorvak, no refinement",
    "dorvak_ransac_linearised_ls": "the same + linearised least squares",
    "dorvak_ransac_six_point": "dorvakRansac, six-point sampler",
}
# What a user would run instead: the global-shutter pipelines.
USER_PIPELINES = ["dorvakRansac", "opencv_p3p_lm", "opencv_then_rs_least_squares"]
COLOURS = dict(zip(LABELS, ["#7b3294", "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                  "#8c564b"]))
USER_OUTLIERS = 0.25
# (CSV column, axis label, scale) of the error rows; the last row is the failure rate.
ERRORS = [("rotation_{}_deg", "rotation error (deg)", 1.0),
          ("centre_{}", "camera-centre error (%)", 100.0)]


def finite(x):
    x = float(x)
    return x if math.isfinite(x) else math.nan


def panels(axes, rows, pipelines):
    """One column of panels (errors, failure rate) for the rows of one setting."""
    for name in pipelines:
        sel = sorted((r for r in rows if r["pipeline"] == name),
                     key=lambda r: float(r["deg_per_frame"]))
        if not sel:
            continue
        x = [float(r["deg_per_frame"]) for r in sel]
        style = dict(color=COLOURS[name], lw=2.4 if name == "dorvakRansac" else 1.4)
        for ax, (key, _, scale) in zip(axes, ERRORS):
            med = [finite(r[key.format("median")]) * scale for r in sel]
            p90 = [finite(r[key.format("p90")]) * scale for r in sel]
            ax.plot(x, med, marker="o", ms=4, label=LABELS[name], **style)
            ax.plot(x, p90, linestyle="--", alpha=0.6, **style)
        rate = [100.0 * float(r["failures"]) / float(r["scenes"]) for r in sel]
        axes[-1].plot(x, rate, marker="o", ms=4, **style)
    for ax, (_, label, _) in zip(axes, ERRORS):
        readable_log_axis(ax)
        ax.set_ylabel(label)
    axes[-1].set_ylim(-3, 103)
    axes[-1].set_ylabel("failures (% of scenes)")
    axes[-1].grid(True, alpha=0.4)
    axes[-1].set_xlabel("angular velocity (deg/frame)")
    for ax in axes:
        ax.set_xticks(sorted({float(r["deg_per_frame"]) for r in rows}))


def figure(columns, pipelines, titles, suptitle, out):
    fig, axes = plt.subplots(len(ERRORS) + 1, len(columns), figsize=(4.6 * len(columns), 9),
                             sharex=True, squeeze=False)
    for col, (rows, title) in enumerate(zip(columns, titles)):
        panels([axes[row][col] for row in range(len(ERRORS) + 1)], rows, pipelines)
        axes[0][col].set_title(title)
    fig.suptitle(suptitle, fontsize=10)
    # The legend below the panels, clear of the data.
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=min(3, len(labels)), fontsize=9,
               frameon=False)
    fig.tight_layout(rect=(0, 0.03 * math.ceil(len(labels) / 3) + 0.01, 1, 1))
    fig.savefig(out, dpi=90, metadata=PNG_METADATA)
    print(f"wrote {out}")


def caption(rows):
    return (f"{rows[0]['scenes']} scenes per setting; median solid, 90th percentile dashed.\n"
            "A failure is no pose, or one more than 5 deg or 20 % off; it counts as an "
            "infinite error (off the scale).")


def user_figure(path, out):
    rows = [r for r in csv.DictReader(path.open())
            if float(r["outliers"]) == USER_OUTLIERS and r["pipeline"] in USER_PIPELINES]
    noises = sorted({float(r["noise_px"]) for r in rows})
    columns = [[r for r in rows if float(r["noise_px"]) == n] for n in noises]
    titles = [f"{n:g} px noise, {USER_OUTLIERS:.0%} outliers" for n in noises]
    figure(columns, USER_PIPELINES, titles,
           f"A camera turning about its centre, 100 points\n{caption(rows)}", out)


def ablation_figure(path):
    rows = list(csv.DictReader(path.open()))
    noise = max(float(r["noise_px"]) for r in rows)
    rows = [r for r in rows if float(r["noise_px"]) == noise]
    shares = sorted({float(r["outliers"]) for r in rows})
    columns = [[r for r in rows if float(r["outliers"]) == s] for s in shares]
    titles = [f"{s:.0%} outliers, {noise:g} px noise" for s in shares]
    what = path.stem.removeprefix("ransac_eval_").replace("_", " ")
    figure(columns, list(LABELS), titles, f"Robust estimation, {what}: every pipeline\n{caption(rows)}",
           path.with_suffix(".png"))


SHARES = ["u30", "u60", "u70", "u80", "s30", "s60"]
VARIANTS = {"auto": ("defaults (Auto)", "#7b3294"),
            "six_point": ("six-point sampler", "#d62728"),
            "gyro": ("Auto with a gyroscope (5 % + 2 deg/frame off)", "#2ca02c"),
            "scores": ("Auto with match scores (AUC 0.8)", "#ff7f0e")}


def outlier_figure(path, out):
    rows = list(csv.DictReader(path.open()))
    x = range(len(SHARES))
    fig, (fail_ax, time_ax) = plt.subplots(1, 2, figsize=(11, 4.4))
    for name, (label, colour) in VARIANTS.items():
        sel = [[r for r in rows if r["variant"] == name and r["outliers"] == s] for s in SHARES]
        rate = [100 * sum(int(r["failures"]) for r in g) / max(1, sum(int(r["eligible"]) for r in g))
                for g in sel]
        ratio = [sorted(float(r["time_ratio_median"]) for r in g) for g in sel]
        mid = [g[len(g) // 2] for g in ratio]
        fail_ax.plot(x, rate, marker="o", ms=4, color=colour, label=label)
        time_ax.errorbar(x, mid, yerr=[[m - g[0] for m, g in zip(mid, ratio)],
                                       [g[-1] - m for m, g in zip(mid, ratio)]],
                         marker="o", ms=4, capsize=3, color=colour, label=label)
    # OpenCV's own failures, on the scenes of the defaults' rows.
    cv = [[r for r in rows if r["variant"] == "auto" and r["outliers"] == s] for s in SHARES]
    fail_ax.plot(x, [100 * sum(int(r["opencv_failures"]) for r in g) /
                     max(1, sum(int(r["scenes"]) for r in g)) for g in cv],
                 marker="s", ms=4, color="#1f77b4", ls="--", label="OpenCV solvePnPRansac (no pose)")
    time_ax.axhline(1, color="#1f77b4", ls="--", lw=1)
    fail_ax.set_ylabel("failures (% of scenes with 12 or more true inliers)")
    # Linear below 1 %, where the goals are, logarithmic above.
    fail_ax.set_yscale("symlog", linthresh=1, linscale=1.5)
    ticks = [0, 0.5, 1, 2, 5, 10, 20, 50, 100]
    fail_ax.set_yticks(ticks)
    fail_ax.set_yticklabels([f"{t:g}" for t in ticks])
    fail_ax.set_ylim(0, 100)
    time_ax.set_ylabel("time per image / OpenCV's solvePnPRansac")
    time_ax.set_yscale("log")
    readable_log_axis(time_ax)
    for ax in (fail_ax, time_ax):
        ax.set_xticks(list(x))
        ax.set_xticklabels(SHARES)
        ax.set_xlabel("outliers, % (u uniform; s structured: half a cluster from a wrong camera)")
        ax.grid(True, alpha=0.4)
    time_ax.set_title("median over the share's settings, bars: lowest and highest", fontsize=9)
    fig.suptitle(f"A camera turning at 0-40 deg/frame, 100 and 1000 points, 0.5 and 1 px; "
                 f"{rows[0]['scenes']} scenes per setting", fontsize=10)
    handles, labels = fail_ax.get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=3, fontsize=9, frameon=False)
    fig.tight_layout(rect=(0, 0.1, 1, 1))
    fig.savefig(out, dpi=90, metadata=PNG_METADATA)
    print(f"wrote {out}")


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "docs")
    found = sorted(p for p in folder.glob("ransac_eval_*.csv") if p.stem != "ransac_eval_outliers")
    if not found:
        sys.exit(f"ransac_plot: no ransac_eval_*.csv in {folder}")
    for path in found:
        ablation_figure(path)
    outliers = folder / "ransac_eval_outliers.csv"
    if outliers.exists():
        outlier_figure(outliers, folder / "estimator_outliers.png")
    turning = folder / "ransac_eval_camera_turning.csv"
    if turning.exists():
        user_figure(turning, folder / "estimator.png")


if __name__ == "__main__":
    main()
