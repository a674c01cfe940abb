#!/usr/bin/env python3
"""Summarises the Google Benchmark JSON files of one benchmark run.

  scripts/bench-summary.py DIR [--ratio NAME_A NAME_B]...

DIR holds the <name>_bench.json files that scripts/run-benchmarks.sh writes with
BENCH_OUT=DIR (run with --benchmark_repetitions=N so that each file keeps every
repetition). For each benchmark it prints the median and the min-max over the
repetitions of the real time, the CPU time and every user counter; the fitted
coefficients of complexity benchmarks follow their file's benchmarks; a benchmark that
skipped with an error prints its message. Each --ratio A B prints A
over B for the real time, the CPU time and every counter both report, computed per
repetition index (A's repetition i over B's repetition i), as median and min-max.
Names are the benchmarks' names in the JSON as printed; a name that two files report
(BM_DravoSQLIdleConnectionMemory) is given as FILE:NAME, e.g. stream_bench:NAME.
"""
import argparse
import glob
import json
import os
import statistics
import sys

SKIP = {"name", "run_name", "run_type", "family_index", "per_family_instance_index",
        "repetitions", "repetition_index", "threads", "iterations", "time_unit",
        "label", "aggregate_name", "aggregate_unit", "error_occurred", "error_message"}


def load(directory):
    """Returns {(file, name): [repetitions in index order]}, labels, [(file, names, fits)]."""
    runs, labels, files = {}, {}, []
    for path in sorted(glob.glob(os.path.join(directory, "*.json"))):
        with open(path) as f:
            data = json.load(f)
        file = os.path.basename(path)[:-len(".json")]
        names, fits = [], []
        for b in data["benchmarks"]:
            if b.get("run_type") == "iteration":
                key = (file, b["run_name"])
                if key not in runs:
                    runs[key] = []
                    names.append(b["run_name"])
                runs[key].append(b)
                if b.get("label"):
                    labels[key] = b["label"]
            elif b.get("aggregate_name") == "BigO":
                fits.append("%s: %s, real %.4g %s per N, cpu %.4g" % (
                    b["run_name"], b["big_o"], b["real_coefficient"], b["time_unit"],
                    b["cpu_coefficient"]))
            elif b.get("aggregate_name") == "RMS":
                # The JSON's "rms" is that of the CPU-time fit, also for /real_time ones.
                fits.append("%s: RMS of the CPU-time fit %.1f %%" % (b["run_name"],
                                                                     100 * b["rms"]))
        files.append((file, names, fits))
    for reps in runs.values():
        reps.sort(key=lambda b: b.get("repetition_index", 0))
    return runs, labels, files


NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def value(rep, key):
    """A field of one repetition, times in nanoseconds so that ratios ignore units."""
    if key in ("real_time", "cpu_time"):
        return rep[key] * NS[rep["time_unit"]]
    return rep[key]


def fields(rep):
    return [k for k, v in rep.items() if k not in SKIP and isinstance(v, (int, float))]


def spread(values):
    return "%.4g [%.4g-%.4g]" % (statistics.median(values), min(values), max(values))


def find(runs, name):
    """The repetitions of NAME or FILE:NAME; exits when there are none or several."""
    file, _, bare = name.partition(":") if ":" in name.split("/")[0] else ("", "", name)
    hits = [k for k in runs if k[1] == bare and (not file or k[0] == file)]
    if len(hits) != 1:
        sys.exit("%s names %d benchmarks%s" % (
            name, len(hits), " (give FILE:NAME)" if hits else ""))
    return runs[hits[0]]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--ratio", nargs=2, action="append", default=[],
                    metavar=("NAME_A", "NAME_B"))
    args = ap.parse_args()
    runs, labels, files = load(args.dir)
    if not runs:
        sys.exit("no benchmark repetitions in %s/*.json" % args.dir)

    for file, names, fits in files:
        print("== %s" % file)
        for name in names:
            reps = runs[(file, name)]
            unit = reps[0]["time_unit"]
            label = " (%s)" % labels[(file, name)] if (file, name) in labels else ""
            print("%s%s: %d repetitions, median [min-max]" % (name, label, len(reps)))
            for r in reps:
                if r.get("error_occurred"):
                    print("  error in repetition %d: %s" % (r.get("repetition_index", 0),
                                                          r.get("error_message", "")))
            for key in fields(reps[0]):
                suffix = " " + unit if key in ("real_time", "cpu_time") else ""
                print("  %-30s %s%s" % (key, spread([r[key] for r in reps if key in r]),
                                        suffix))
        for text in fits:
            print("fit %s" % text)

    for a, b in args.ratio:
        ra = {r.get("repetition_index", 0): r for r in find(runs, a)}
        rb = {r.get("repetition_index", 0): r for r in find(runs, b)}
        common = sorted(set(ra) & set(rb))
        print("== %s / %s (%d repetitions paired by index)" % (a, b, len(common)))
        for key in fields(ra[common[0]]) if common else []:
            pairs = [(value(ra[i], key), value(rb[i], key))
                     for i in common if key in ra[i] and key in rb[i]]
            values = [x / y for x, y in pairs if y]
            if values:
                print("  %-30s %s" % (key, spread(values)))


if __name__ == "__main__":
    main()
