"""The figure of bench/motion_eval's CSV files.

    python3 bench/motion_plot.py DIR [ignored flags]

DIR/motion_eval.png: the median rotation error against the turn rate on accelerating scenes (the
rate changing by half over the frame) per motion order, beside least squares from the truth,
the Cramer-Rao bound and the same estimator on scenes without acceleration, at 100 and at 1000
points; the median
rotation error of each variant on the hand-shake, board and gyroscope grids; and the
histogram of the normalised errors (error / the sd that pose.covariance predicts) against
the standard normal density.
"""
import csv
import math
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from plot_eval import PNG_METADATA, readable_log_axis  # noqa: E402  (shared with the other plots)

ORDERS = {"auto": ("dorvakRansac (motionOrder Auto)", "#7b3294", "-"),
          "constant": ("motionOrder Constant", "#1f77b4", "-"),
          "accelerating": ("motionOrder Accelerating", "#2ca02c", "-"),
          "truth_ls_accelerating": ("least squares from the truth, accelerating", "#7f7f7f", ":"),
          "truth_ls_constant": ("least squares from the truth, constant", "#bcbd22", ":")}
# The variants of the other grids, in the order of their bars.
OTHERS = [("handshake", ["auto", "constant", "accelerating", "truth_ls_accelerating"]),
          ("board", ["auto", "still", "constant", "opencv_sqpnp_lm"]),
          ("gyro_ground", ["no_gyroscope", "gyroscope_1pct", "gyroscope_exact"])]
BLOCKS = [("rotation", "z_d", "#7b3294"), ("C", "z_c", "#1f77b4"), ("w", "z_w", "#2ca02c")]


def read(path):
    return list(csv.DictReader(path.open())) if path.exists() else []


def finite(x):
    x = float(x)
    return x if math.isfinite(x) else math.nan


def accelerating(ax, rows, points):
    rows = [r for r in rows if int(r["points"]) == points]
    for name, (label, colour, style) in ORDERS.items():
        for change, alpha, suffix in ((0.5, 1.0, ""), (0.0, 0.45, ", no acceleration")):
            if change == 0 and name != "auto":
                continue
            sel = sorted((r for r in rows if r["variant"] == name and float(r["change"]) == change),
                         key=lambda r: float(r["deg_per_frame"]))
            ax.plot([float(r["deg_per_frame"]) for r in sel],
                    [finite(r["rotation_median_deg"]) for r in sel], marker="o", ms=4,
                    color=colour, ls="--" if change == 0 else style, alpha=alpha,
                    label=label + suffix)
    sel = sorted((r for r in rows if r["variant"] == "auto" and float(r["change"]) == 0.5),
                 key=lambda r: float(r["deg_per_frame"]))
    ax.plot([float(r["deg_per_frame"]) for r in sel],
            [finite(r["bound_rotation_median_deg"]) for r in sel], color="k", lw=1,
            label="Cramer-Rao bound of the accelerating model (median error at it)")
    readable_log_axis(ax)
    ax.set_xlabel("angular velocity (deg/frame)")
    ax.set_ylabel("median rotation error (deg)")
    ax.set_title(f"accelerating: the rate changing by 50 % over the frame, {points} points",
                 fontsize=9)
    ax.grid(True, alpha=0.4)


def others(ax, folder):
    labels, values, failures, colours = [], [], [], []
    palette = ["#7b3294", "#1f77b4", "#2ca02c", "#ff7f0e"]
    for grid, variants in OTHERS:
        rows = read(folder / f"motion_eval_{grid}.csv")
        for k, name in enumerate(variants):
            sel = [r for r in rows if r["variant"] == name]
            if not sel:
                continue
            medians = sorted(finite(r["rotation_median_deg"]) for r in sel)
            labels.append(f"{grid}: {name}")
            values.append(medians[len(medians) // 2])
            failures.append((sum(int(r["failures"]) for r in sel),
                             sum(int(r["scenes"]) for r in sel)))
            colours.append(palette[k % len(palette)])
    y = range(len(values))
    ax.barh(y, [v if math.isfinite(v) else 0 for v in values], color=colours)
    for k, (v, (failed, scenes)) in enumerate(zip(values, failures)):
        ax.text(v if math.isfinite(v) else 1, k, f" {v:.3g} deg, {failed} of {scenes} failed",
                va="center", fontsize=8)
    ax.set_yticks(list(y))
    ax.set_yticklabels(labels, fontsize=8)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlim(right=max([v for v in values if math.isfinite(v)] + [1]) * 30)
    ax.set_xlabel("median rotation error (deg; median over the grid's settings)")
    ax.set_title("hand shake, a still board, flat ground with a gyroscope", fontsize=9)
    ax.grid(True, axis="x", alpha=0.4)


def histogram(ax, rows):
    bins = [-5 + 0.25 * k for k in range(41)]
    drawn = False

    def values(source, prefix):
        z = [finite(r[f"{prefix}{i}"]) for r in rows if r["source"] == source for i in (1, 2, 3)]
        return [min(max(v, -5), 5) for v in z if math.isfinite(v)]

    for name, prefix, colour in BLOCKS:
        z = values("pose", prefix)
        if z:
            ax.hist(z, bins=bins, density=True, histtype="step", lw=1.6, color=colour,
                    label=f"pose.covariance: {name} ({len(z)} components)")
            drawn = True
    # The covariance formed by the evaluation from differences: what a calibrated one gives.
    z = [v for _, prefix, _ in BLOCKS for v in values("differenced", prefix)]
    if z:
        ax.hist(z, bins=bins, density=True, histtype="stepfilled", color="#cccccc",
                label=f"differences of dorvakProject: rotation, C, w ({len(z)})")
    xs = [-5 + 0.05 * k for k in range(201)]
    ax.plot(xs, [math.exp(-v * v / 2) / math.sqrt(2 * math.pi) for v in xs], color="k", lw=1,
            ls="--", label="standard normal")
    if not drawn:
        ax.text(0, 0.45, "no pose carries a covariance", ha="center", fontsize=9)
    ax.set_xlabel("error / predicted sd (clipped to +-5)")
    ax.set_ylabel("density")
    ax.set_ylim(0, 0.55)
    ax.set_title("the covariance's calibration: constant motion, 0-30 deg/frame", fontsize=9)
    ax.legend(fontsize=8, frameon=False, loc="upper left")


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "docs")
    rows = read(folder / "motion_eval_accelerating.csv")
    if not rows:
        sys.exit(f"motion_plot: no motion_eval_accelerating.csv in {folder}")
    fig, axes = plt.subplots(2, 2, figsize=(12, 9))
    accelerating(axes[0][0], rows, 100)
    accelerating(axes[0][1], rows, 1000)
    others(axes[1][0], folder)
    histogram(axes[1][1], read(folder / "motion_eval_covariance_z.csv"))
    fig.suptitle(f"Camera motion beyond one constant velocity: 1 px, 25 % outliers "
                 f"(the board none), {rows[0]['scenes']} scenes per setting", fontsize=10)
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=3, fontsize=9, frameon=False)
    fig.tight_layout(rect=(0, 0.08, 1, 1))
    out = folder / "motion_eval.png"
    fig.savefig(out, dpi=90, metadata=PNG_METADATA)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
