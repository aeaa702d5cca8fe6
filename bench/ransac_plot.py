"""Plots of bench/ransac_eval's CSV files: rotation and camera-centre error against angular
velocity, one panel per outlier share, one line per pipeline (median; p90 dashed).

    python3 bench/ransac_plot.py DIR [ignored flags]

Reads DIR/ransac_eval_<truth>.csv and writes DIR/ransac_eval_<truth>.png for each that exists.
"""
import csv
import math
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from plot_eval import PNG_METADATA  # noqa: E402  (no software stamp, as the other plots)

LABELS = {
    "opencv_p3p_lm": "OpenCV P3P RANSAC + LM (global shutter)",
    "opencv_then_rs_least_squares": "the same, then rolling-shutter least squares",
    "dorvak_ransac_no_refinement": "RANSAC over dorvak, no refinement",
    "dorvak_ransac_linearised_ls": "the same + linearised least squares",
    "dorvakRansac": "dorvakRansac as shipped",
}


def finite(x):
    x = float(x)
    return x if math.isfinite(x) else math.nan


def plot(path):
    rows = list(csv.DictReader(path.open()))
    noise = max(float(r["noise_px"]) for r in rows)
    rows = [r for r in rows if float(r["noise_px"]) == noise]
    shares = sorted({float(r["outliers"]) for r in rows})
    fig, axes = plt.subplots(2, len(shares), figsize=(4.5 * len(shares), 7), squeeze=False,
                             sharex=True)
    for col, share in enumerate(shares):
        for name, label in LABELS.items():
            sel = sorted((r for r in rows if r["pipeline"] == name and float(r["outliers"]) == share),
                         key=lambda r: float(r["deg_per_frame"]))
            if not sel:
                continue
            x = [float(r["deg_per_frame"]) for r in sel]
            for row, (key, scale) in enumerate([("rotation", 1.0), ("centre", 100.0)]):
                ax = axes[row][col]
                med = [finite(r[f"{key}_median" + ("_deg" if key == "rotation" else "")]) * scale
                       for r in sel]
                p90 = [finite(r[f"{key}_p90" + ("_deg" if key == "rotation" else "")]) * scale
                       for r in sel]
                line, = ax.plot(x, med, marker="o", label=label)
                ax.plot(x, p90, linestyle="--", color=line.get_color(), alpha=0.6)
        axes[0][col].set_title(f"{share:.0%} outliers, {noise:g} px noise")
        axes[0][col].set_ylabel("rotation error (deg)")
        axes[1][col].set_ylabel("camera-centre error (%)")
        axes[1][col].set_xlabel("angular velocity (deg/frame)")
        for row in range(2):
            axes[row][col].set_yscale("log")
            axes[row][col].grid(True, which="both", alpha=0.3)
    truth = rows[0]["truth"].replace("_", " ")
    fig.suptitle(f"Robust estimation, {truth} truth, {rows[0]['scenes']} scenes per setting "
                 "(median solid, 90th percentile dashed; failures leave gaps)")
    axes[0][0].legend(fontsize=7, loc="upper left")
    fig.tight_layout()
    out = path.with_suffix(".png")
    fig.savefig(out, dpi=90, metadata=PNG_METADATA)
    print(f"wrote {out}")


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "docs")
    found = sorted(folder.glob("ransac_eval_*.csv"))
    if not found:
        sys.exit(f"ransac_plot: no ransac_eval_*.csv in {folder}")
    for path in found:
        plot(path)


if __name__ == "__main__":
    main()
