#!/usr/bin/env python3
"""The ODS and download goals as ratios, each measured side by side in one run.

Runs each pair (ours and the bare client doing the same) of one benchmark
program together, pinned to one core, with several repetitions whose order
the benchmark library interleaves, and prints the medians and their ratio
beside the goal. The client's own CPU time (the server's left out) and its
ratio follow: on a machine whose other work slows the wall clock, they show
what the client side costs.

    bench/ods_ratios.py [build folder] [--cpu N] [--repetitions N] [--only NAME]
"""
import argparse
import json
import os
import subprocess
import sys

# (program, ours, bare, goal as the most ours/bare may be, label)
PAIRS = [
    ("ods_query_bench", "PluginQueryExt", "BareGetInstancesExt", 1.5, "extended query listing 100k x 8"),
    ("ods_access_bench", "PluginListAndRead", "BareListAndRead", 1.5, "data object list + read"),
    ("ods_bulk_bench", "HostGetValuesWindows/16000000", "BareGetValueSeq/16000000", 1.5,
     "local column 16M doubles in windows, flags read"),
    ("ods_bulk_bench", "HostGetValuesWindowsNoFlags/16000000", "BareGetValueSeq/16000000", 1.5,
     "local column 16M doubles in windows, ignorevalueflags"),
    ("ods_bulk_bench", "HostGetValuesWindows/1600000", "BareGetValueSeq/1600000", None,
     "local column 1.6M doubles in windows, flags read (scaling)"),
    ("ods_values_bench", "PluginGetValueSeq", "BareGetValueSeq", 1.2, "values get, 8M doubles"),
    ("ods_model_bench", "PluginFastLoad", "BareStructureValue", None, "model load, whole (host stand-in included)"),
    ("odsfetch_bench", "RunnerValuematrix", "BareValueMatrixGetValue", None, "odsfetch valuematrix 8 x 1M doubles"),
]


def run(program, names, cpu, repetitions):
    pattern = "^(" + "|".join(sorted({n.split("/")[0] for n in names})) + ")(/.*)?$"
    command = ["taskset", "-c", str(cpu), program, "--benchmark_filter=" + pattern,
               "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
               "--benchmark_format=json"]
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s failed with %d" % (program, done.returncode))
    medians = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            # Without the decorations the library adds: "/iterations:3", "/real_time".
            name = "/".join(p for p in b["run_name"].split("/")
                            if p != "real_time" and not p.startswith("iterations:"))
            medians[name] = (b["real_time"], b["time_unit"], b["cpu_time"])
    return medians


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/bench")
    parser.add_argument("--cpu", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    folder = os.path.join(args.build, "benchmarks")
    # The servers and plug-ins the benchmarks start and load.
    os.environ.setdefault("SUITE_BIN_DIR", os.path.abspath(os.path.join(args.build, "bin")))
    print("| operation | ours | bare | ratio | goal | client CPU ours / bare | CPU ratio |")
    print("|---|---|---|---|---|---|---|")
    for program, ours, bare, goal, label in PAIRS:
        if args.only and args.only not in program:
            continue
        medians = run(os.path.join(folder, program), [ours, bare], args.cpu, args.repetitions)

        # Builds from before the column lengths were arguments measured 16M only.
        def find(name):
            if name in medians:
                return medians[name]
            return medians.get(name.split("/")[0]) if name.endswith("/16000000") else None

        if find(ours) is None or find(bare) is None:
            print("| %s | - | - | - | missing |" % label)
            continue
        o, unit, oc = find(ours)
        b, _, bc = find(bare)
        ratio = o / b if b else float("inf")
        verdict = "report" if goal is None else ("met" if ratio <= goal else "missed") + " (<= %.1fx)" % goal
        print("| %s | %.1f %s | %.1f %s | %.2fx | %s | %.1f / %.1f %s | %.2fx |" %
              (label, o, unit, b, unit, ratio, verdict, oc, bc, unit, oc / bc if bc else float("inf")))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
