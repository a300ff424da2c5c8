#!/usr/bin/env python3
# The same jobs as the q7320 command line, done with pandas (and matplotlib), for bench_cli.
# The table is the same readings as the program's, in the form pandas reads natively: an
# ISO 8601 local timestamp, ppm, %RH, temperature, comma-separated, no header.
#   cli_vs_pandas.py export IN.csv OUT.csv   - to CSV lines with the local offset, CRLF
#   cli_vs_pandas.py plot IN.csv OUT.png     - chart of ppm, and %RH / temperature
import sys
import time

import pandas as pd


def read(path):
    t = pd.read_csv(path, header=None, names=["t", "ppm", "rh", "temp"])
    t["x"] = pd.to_datetime(t["t"], format="%Y-%m-%dT%H:%M:%S")
    return t


def export(src, dst):
    t = read(src)
    offset = time.strftime("%z")
    offset = offset[:3] + ":" + offset[3:]
    out = pd.DataFrame({"t": t["x"].dt.strftime("%Y-%m-%dT%H:%M:%S") + offset,
                        "ppm": t["ppm"], "rh": t["rh"], "temp": t["temp"]})
    out.to_csv(dst, header=False, index=False, float_format="%.1f", lineterminator="\r\n")


def plot(src, dst):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    t = read(src)
    fig, (a, b) = plt.subplots(2, 1, sharex=True, figsize=(10.24, 6.0), dpi=100)
    fig.patch.set_facecolor("#c0c0c0")
    for ax in (a, b):
        ax.set_facecolor("black")
        ax.grid(True, linestyle=":", color="green")
    a.plot(t["x"], t["ppm"], color="yellow", linewidth=1, label="ppm")
    a.set_ylim(0, 10000)
    b.plot(t["x"], t["rh"], color="blue", linewidth=1, label="%RH")
    b.plot(t["x"], t["temp"], color="red", linewidth=1, label="Temp.")
    b.set_ylim(-50, 100)
    b.set_xlabel("Time")
    fig.savefig(dst, dpi=100, facecolor=fig.get_facecolor())


if __name__ == "__main__":
    {"export": export, "plot": plot}[sys.argv[1]](sys.argv[2], sys.argv[3])
