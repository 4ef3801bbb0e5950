#!/usr/bin/env python3
"""Every benchmark that has a goal, against its goal, in one table.

    tools/bench-report.py [--build build/release] [--goals bench/goals.csv] [--repetitions 5]
                          [--out build/bench-report.txt] [--programs REGEX] [--list-programs]

Reads the goals file (one row per goal: program, engine benchmark, baseline benchmark, goal, origin), runs each
program that has a row once, with a filter for its rows' benchmarks and several repetitions, and compares the
medians. A goal "3x" holds when the engine figure is at most 3 times its baseline's, measured in the same run; a
goal given as a time ("300ns", "0.1ms") has no baseline and holds when the engine figure is at most that time.
A goal followed by "given up" ("3x given up") is one the engine does not aim for any longer (docs/speed-goals.md says why):
it is measured and shown like the others, "given up" where it is not met, and never fails the report.
Prints the table, writes the same table to the output file, and exits 1 when a goal is missed or could not be
measured.

The repetitions of all the benchmarks a program runs are interleaved in a random order, so an engine figure and
its baseline are taken over the same stretch of time. The figure is the median CPU time of the benchmark's thread:
on a shared machine it leaves out the time the thread waits for a core, which wall time counts and which differs
from one repetition to the next. Benchmarks registered with UseRealTime ("/real_time" in their names) do their
work on other threads too, or wait for them, so for those the median wall time is the figure. A goal missed in a
program's run is measured in two more runs and judged by the middle one of the three (their middle ratio, or
time), so that one run a busy machine disturbed does not decide it; the second runs come after every program has
run once and the third after every second, so the three are minutes apart.

A program whose benchmarks all count their thread's CPU time runs held to one processor: the virtual processors of
a shared machine are not equally fast (one can run half again as slow as another for minutes), and a program moved
between them during its run could time the engine on a slow one and its baseline on a fast one. Held to one (the
quickest just before it runs), both figures come from the same processor. A program with wall-time benchmarks keeps
every processor for its threads, and so does one whose work is done partly by threads it does not own
(DRIVER_THREAD_PROGRAMS)."""

import argparse
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import time

UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Goal:
    def __init__(self, program, engine, baseline, goal, origin):
        self.program = program
        self.engine = engine
        self.baseline = None if baseline in ("", "-") else baseline
        self.origin = origin
        self.text = goal
        self.given_up = goal.endswith(" given up")
        goal = goal.removesuffix(" given up").strip()
        ratio = re.fullmatch(r"([0-9]*\.?[0-9]+)x", goal)
        time = re.fullmatch(r"([0-9]*\.?[0-9]+)(ns|us|ms|s)", goal)
        if ratio and self.baseline:
            self.ratio, self.limit_ns = float(ratio.group(1)), None
        elif time and not self.baseline:
            self.ratio, self.limit_ns = None, float(time.group(1)) * UNITS_NS[time.group(2)]
        else:
            raise ValueError(f"goal {goal!r} must be a ratio like 3x with a baseline, "
                             "or a time like 300ns without one (either may be followed by \"given up\")")


def read_goals(path):
    goals = []
    with open(path, newline="") as stream:
        rows = [(number, line) for number, line in enumerate(stream, 1)
                if line.strip() and not line.lstrip().startswith("#")]
    for (number, _), row in zip(rows, csv.reader([line for _, line in rows], skipinitialspace=True)):
        row = [field.strip() for field in row]
        if row == ["program", "benchmark", "baseline", "goal", "origin"]:
            continue
        if len(row) != 5 or not all(row[:2]) or not row[3]:
            raise ValueError(f"{path}:{number}: expected program, benchmark, baseline, goal, origin")
        try:
            goals.append(Goal(*row))
        except ValueError as error:
            raise ValueError(f"{path}:{number}: {error}") from None
    return goals


# Programs whose benchmarks time their own thread while other threads do part of the work: those that open an
# OpenGL device (the driver rasterizes on threads of its own, which one processor would make wait for the
# benchmark's thread) or an audio context (its mixing thread).
DRIVER_THREAD_PROGRAMS = {
    "bench_debug_draw", "bench_dynamic_draw", "bench_effect_binding", "bench_effects", "bench_mesh_gl_frame",
    "bench_meshes", "bench_render_list", "bench_render_state", "bench_rich_text_draw", "bench_scene_frame",
    "bench_textures",
    "bench_ambience", "bench_line_start", "bench_sound_channels", "bench_sound_shaping",
}


# The runs more of a program whose run missed a goal: the goal is judged by the middle of them all.
RECHECK_RUNS = 2


def loop_seconds():
    """Wall time of a short fixed loop on the processor this process runs on."""
    start = time.perf_counter()
    total = 0
    for i in range(20000):
        total += i
    return time.perf_counter() - start


def one_processor():
    """The processor a program that times its own thread is held to: the one that runs a short loop quickest
    now (a shared machine's processors differ in speed, and one may be busy), so that a goal given as a time is
    not judged on a slow one."""
    allowed = os.sched_getaffinity(0)
    speeds = {}
    try:
        for cpu in sorted(allowed):
            os.sched_setaffinity(0, {cpu})
            speeds[cpu] = min(loop_seconds() for _ in range(3))
    finally:
        os.sched_setaffinity(0, allowed)
    return {min(speeds, key=speeds.get)}


def run_program(binary, names, repetitions):
    """The median figure in nanoseconds of each named benchmark, from one run of the program."""
    held = os.path.basename(binary) not in DRIVER_THREAD_PROGRAMS and \
        all("/real_time" not in name and "/process_time" not in name for name in names)
    processors = one_processor() if held else None
    # The library's regex takes no escapes but those of its special characters (re.escape's "\\ " is an error).
    pattern = "^(" + "|".join(re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", name) for name in sorted(names)) + ")$"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        # The repetitions of a goal's benchmark and its baseline's run interleaved in a random order, so that a
        # change of the machine's speed during the run (a shared machine's cores are not all equally fast, and a
        # process moves between them) falls on both figures alike instead of on whichever ran at the time.
        command = [binary, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
                   "--benchmark_enable_random_interleaving=true",
                   "--benchmark_report_aggregates_only=true", f"--benchmark_out={out.name}",
                   "--benchmark_out_format=json"]
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                preexec_fn=(lambda: os.sched_setaffinity(0, processors)) if processors else None)
        last = (result.stderr.strip().splitlines() or [""])[-1]
        if result.returncode != 0:
            raise RuntimeError(f"exit code {result.returncode} {last}".strip())
        text = open(out.name).read()
    if not text.strip():
        raise RuntimeError(f"no results: {last}")
    # Aggregates of a counter that is always 0 (the coefficient of variation) are written as bare nan, which is
    # not JSON.
    report = json.loads(re.sub(r":\s*-?(nan|inf)\b", ": null", text))
    medians = {}
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") != "median" or entry.get("error_occurred"):
            continue
        name = entry.get("run_name", entry["name"])
        key = "real_time" if "/real_time" in name else "cpu_time"
        medians[name] = entry[key] * UNITS_NS[entry.get("time_unit", "ns")]
    return medians


def show_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def measure(goal, medians):
    """The row's figures, ratio and verdict."""
    engine = medians.get(goal.engine)
    if engine is None:
        return "-", "-", "-", f"not measured ({goal.engine} did not run)"
    if goal.limit_ns is not None:
        met = engine <= goal.limit_ns
        return show_time(engine), "-", "-", "met" if met else "MISSED"
    baseline = medians.get(goal.baseline)
    if baseline is None or baseline <= 0:
        return show_time(engine), "-", "-", f"not measured ({goal.baseline} did not run)"
    ratio = engine / baseline
    return show_time(engine), show_time(baseline), f"{ratio:.3g}x", "met" if ratio <= goal.ratio else "MISSED"


def score(goal, medians):
    """What a goal is judged by in one run: its ratio, or its time for a goal given as a time; None when one of
    its figures is missing."""
    engine = medians.get(goal.engine)
    if engine is None or goal.limit_ns is not None:
        return engine
    baseline = medians.get(goal.baseline)
    return engine / baseline if baseline else None


def middle_run(goal, runs):
    """Of several runs' medians, those of the run whose figure for the goal is the middle one."""
    measured = sorted((medians for medians in runs if score(goal, medians) is not None),
                      key=lambda medians: score(goal, medians))
    return measured[len(measured) // 2] if measured else runs[0]


def table(rows):
    header = ("program", "benchmark", "engine", "baseline", "ratio", "goal", "verdict", "time", "origin")
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    lines = ["  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip()
             for row in [header] + rows]
    lines.insert(1, "  ".join("-" * width for width in widths))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--goals", default=os.path.relpath(os.path.join(here, "..", "bench", "goals.csv")))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--out", default=None, help="default: <build>/../bench-report.txt")
    parser.add_argument("--programs", default=None, help="only the programs whose names match this regex")
    parser.add_argument("--list-programs", action="store_true", help="print the programs with goals, and stop")
    options = parser.parse_args()
    if options.repetitions < 1:
        parser.error("--repetitions must be at least 1")
    out = options.out or os.path.join(os.path.dirname(os.path.abspath(options.build)), "bench-report.txt")

    try:
        goals = read_goals(options.goals)
    except (OSError, ValueError) as error:
        print(f"bench-report: {error}", file=sys.stderr)
        return 2
    if options.programs:
        goals = [goal for goal in goals if re.search(options.programs, goal.program)]
    if not goals:
        print(f"bench-report: no goals in {options.goals}" + (f" for {options.programs!r}" if options.programs else ""),
              file=sys.stderr)
        return 2

    programs = {}
    for goal in goals:
        programs.setdefault(goal.program, []).append(goal)
    if options.list_programs:
        print(" ".join(programs))
        return 0

    def binary_of(program):
        binary = os.path.join(options.build, program)
        if not os.access(binary, os.X_OK):
            raise RuntimeError(f"{binary} is not built")
        return binary

    def benchmarks(some_goals):
        return {goal.engine for goal in some_goals} | {goal.baseline for goal in some_goals if goal.baseline}

    # Every program runs once; a goal missed there is measured in RECHECK_RUNS more runs (of its own two
    # benchmarks) and judged by the middle run: one run the machine disturbed does not decide it, and an engine too
    # slow misses in most of them. The second runs start after every program's first, and the third after every
    # second, so that the three are minutes apart: a shared machine stays busy for minutes at a time, and runs
    # taken back to back would all fall in the same busy stretch.
    first, failures = {}, {}
    for program, program_goals in programs.items():
        print(f"bench-report: {program} ({len(benchmarks(program_goals))} benchmarks x {options.repetitions})",
              file=sys.stderr, flush=True)
        try:
            first[program] = run_program(binary_of(program), benchmarks(program_goals), options.repetitions)
        except (OSError, RuntimeError, ValueError) as error:
            first[program], failures[program] = {}, str(error)
    missed_goals = {}
    for program, program_goals in programs.items():
        missing = [goal for goal in program_goals if program not in failures and not goal.given_up
                   and measure(goal, first[program])[3] == "MISSED"]
        if missing:
            missed_goals[program] = missing
    runs = {program: [first[program]] for program in missed_goals}
    for round_number in range(RECHECK_RUNS):
        for program, missing in missed_goals.items():
            again = benchmarks(missing)
            print(f"bench-report: {program} again for {len(missing)} missed ({len(again)} benchmarks x "
                  f"{options.repetitions}, run {round_number + 2} of {RECHECK_RUNS + 1})", file=sys.stderr,
                  flush=True)
            try:
                runs[program].append(run_program(binary_of(program), again, options.repetitions))
            except (OSError, RuntimeError, ValueError):
                runs[program].append({})
    judged = {goal: middle_run(goal, runs[program]) for program, missing in missed_goals.items() for goal in missing}
    rechecked = len(judged)

    rows, missed, given_up = [], 0, 0
    for program, program_goals in programs.items():
        for goal in program_goals:
            engine, baseline, ratio, verdict = measure(goal, judged.get(goal, first[program]))
            if program in failures:
                verdict = f"not measured ({failures[program]})"
            if verdict != "met" and goal.given_up:
                verdict = "given up"
                given_up += 1
            elif verdict != "met":
                missed += 1
            time = "wall" if "/real_time" in goal.engine else "cpu"
            rows.append((program, goal.engine, engine, baseline, ratio, goal.text, verdict, time, goal.origin))

    text = table(rows)
    summary = (f"{len(rows) - missed - given_up} of {len(rows)} goals met, medians of {options.repetitions} repetitions"
               + (f"; {rechecked} judged by the middle of {RECHECK_RUNS + 1} runs" if rechecked else "")
               + (f"; {given_up} given up" if given_up else "")
               + (f"; {missed} missed or not measured" if missed else ""))
    print(text)
    print(summary)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as stream:
        stream.write(text + "\n" + summary + "\n")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
