#!/usr/bin/env python3
# The archive's jobs done by pandas on the CSV table, for bench_archive:
#   archive_vs_pandas.py TABLE.csv FROM_MS TO_MS ZONE
# import: the table read into a frame with parsed UTC times; decimate: [FROM, TO) cut into
# 2,000 buckets with the minimum and maximum of each quantity; daily: means, minima, maxima
# and counts of each local day of ZONE in [FROM, TO). Prints one JSON line of wall and CPU
# seconds of each (the two queries: the best of three).
import json
import sys
import time

import pandas as pd


def timed(job):
    wall, cpu = time.perf_counter(), time.process_time()
    job()
    return {"wall": time.perf_counter() - wall, "cpu": time.process_time() - cpu}


def best(job, runs=3):
    runs = [timed(job) for _ in range(runs)]
    return {"wall": min(r["wall"] for r in runs), "cpu": min(r["cpu"] for r in runs)}


def main(path, frm, to, zone):
    frames = []

    def load():
        df = pd.read_csv(path, dtype={"co2": "int32", "rh": "float32", "temp": "float32"})
        df["time"] = pd.to_datetime(df["time"], format="%Y-%m-%dT%H:%M:%SZ", utc=True)
        df["ms"] = df["time"].astype("int64") // 1_000_000
        frames.append(df)

    imported = timed(load)
    df = frames[0]

    def decimate():
        year = df[(df["ms"] >= frm) & (df["ms"] < to)]
        bucket = (year["ms"] - frm) * 2000 // (to - frm)
        return year.groupby(bucket)[["co2", "rh", "temp"]].agg(["min", "max"])

    def daily():
        year = df[(df["ms"] >= frm) & (df["ms"] < to)]
        local = year.set_index(year["time"].dt.tz_convert(zone))[["co2", "rh", "temp"]]
        return local.resample("D").agg(["mean", "min", "max", "count"])

    print(json.dumps({"rows": len(df), "import": imported, "decimate": best(decimate),
                      "daily": best(daily)}))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
