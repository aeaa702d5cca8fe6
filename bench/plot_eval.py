"""Figures of dorvak_eval's CSV files: DIR/stability.png and DIR/accuracy.png.

    /usr/bin/python3 bench/plot_eval.py DIR [dorvak_eval flags, ignored]
"""
import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter  # noqa: E402

# Must match dorvak_eval.
FOCAL_PX, ROWS_PX, COLS_PX = 1000, 720, 1280
# No software stamp: the files then change only when the figures do.
PNG_METADATA = {"Software": None}


def readable_log_axis(ax):
    """Log scale labelled 0.1, 1, 10 (with 2 and 5 between over three decades or fewer)
    rather than in powers of ten; call it once the data and limits are set."""
    ax.set_yscale("log")
    low, high = ax.get_ylim()
    subs = (1.0, 2.0, 5.0) if math.log10(high / low) <= 3 else (1.0,)
    ax.yaxis.set_major_locator(LogLocator(base=10, subs=subs))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda y, _: f"{y:g}"))
    ax.yaxis.set_minor_formatter(NullFormatter())
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.1)


def read(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def stability(out):
    rows = read(f"{out}/stability_hist.csv")
    summary = {r["scene"]: r for r in read(f"{out}/stability.csv")}
    bins = [r for r in rows if r["log10_err_from"] != "none"]
    none = next(r for r in rows if r["log10_err_from"] == "none")
    scenes = [k for k in rows[0] if not k.startswith("log10")]
    labels = {"general": "general position", "planar": "plane X3 = h", "tilted": "tilted plane"}
    fig, ax = plt.subplots(figsize=(10, 4))
    for s in scenes:
        n = float(summary[s]["instances"])
        x = [float(r["log10_err_from"]) for r in bins]
        y = [int(r[s]) / n for r in bins]
        ax.step(x, y, where="post",
                label=f"{labels.get(s, s)} ({int(n)}; no candidate: {none[s]})")
    ax.axvline(-6, color="grey", lw=0.8, ls=":")
    ax.axvline(-10, color="grey", lw=0.8, ls=":")
    ax.set_xlabel("log10 relative error of the best candidate (v, w, C, t)")
    ax.set_ylabel("fraction of instances per 0.25 bin")
    ax.set_title("dorvak on noise-free model problems")
    ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    fig.tight_layout()
    fig.savefig(f"{out}/stability.png", dpi=110, metadata=PNG_METADATA)


def accuracy(out):
    rows = read(f"{out}/accuracy.csv")
    noises = sorted({r["noise_px"] for r in rows}, key=float)
    methods = ["dorvak", "epnp", "sqpnp"]
    names = {"dorvak": "dorvak (EPnP pre-rotation)", "epnp": "OpenCV EPnP", "sqpnp": "OpenCV SQPnP"}
    quantities = [("rot_deg", "rotation error (degrees)"),
                  ("centre_rel", "relative camera-centre error")]
    fig, axes = plt.subplots(2, len(noises), figsize=(11, 7), sharex=True)
    for j, noise in enumerate(noises):
        for i, (key, label) in enumerate(quantities):
            ax = axes[i][j]
            for m in methods:
                sel = [r for r in rows if r["noise_px"] == noise and r["method"] == m]
                x = [int(r["deg_per_frame"]) for r in sel]
                med = [float(r[f"{key}_median"]) for r in sel]
                lo = [float(r[f"{key}_q25"]) for r in sel]
                hi = [float(r[f"{key}_q75"]) for r in sel]
                (line,) = ax.plot(x, med, marker="o", ms=3, label=names[m])
                ax.fill_between(x, lo, hi, color=line.get_color(), alpha=0.15)
            ax.set_yscale("log")
            if float(noise) == 0:
                # At 0 degrees per frame every method is exact (about 1e-12): off the scale.
                ax.set_ylim(bottom=1e-4 if key == "rot_deg" else 1e-5)
                ax.text(0.02, 0.02, "0 deg/frame: all exact (~1e-12), below the axis",
                        transform=ax.transAxes, fontsize=7, color="grey")
            readable_log_axis(ax)
            ax.set_ylabel(label)
            if i == 0:
                ax.set_title(f"image noise {float(noise):g} px")
            if i == 1:
                ax.set_xlabel("angular velocity (degrees per frame)")
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(labels), fontsize=9, frameon=False)
    fig.suptitle(f"Six points, true rolling shutter: f = {FOCAL_PX} px, {COLS_PX} x {ROWS_PX} px, "
                 f"{ROWS_PX} rows read per frame; median and quartiles", fontsize=10)
    fig.tight_layout(rect=(0, 0.04, 1, 1))
    fig.savefig(f"{out}/accuracy.png", dpi=110, metadata=PNG_METADATA)


def main():
    out = sys.argv[1]
    stability(out)
    accuracy(out)


if __name__ == "__main__":
    main()
