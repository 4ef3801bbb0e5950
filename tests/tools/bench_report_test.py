#!/usr/bin/env python3
"""The speed report against a stand-in benchmark program: verdicts, the summary, the exit code, and the project's
own goals file read without an error."""

import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
REPORT = os.path.join(ROOT, "tools", "bench-report.py")

# Writes the medians Google Benchmark would write for every benchmark the filter names.
FAKE_PROGRAM = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, re, sys
    held = len(os.sched_getaffinity(0)) == 1
    FIGURES = {"Engine/fast": 20.0, "Engine/slow": 90.0, "Engine/lost": 90.0, "Engine/won": 20.0, "Plain": 10.0,
               # Fast only where run as the report should run them: held to one processor, or not.
               "Engine/held": 20.0 if held else 90.0, "Engine/free/real_time": 90.0 if held else 20.0,
               "Engine/driver": 90.0 if held else 20.0, "Plain/real_time": 10.0}
    args = dict(arg[2:].split("=", 1) for arg in sys.argv[1:])
    wanted = re.compile(args["benchmark_filter"])
    # Slow in the first run only, or in the first two: the calls so far are counted in a file beside the program.
    folder, program = os.path.split(sys.argv[0])
    calls = os.path.join(folder, "calls-" + program + args["benchmark_filter"].replace("/", "_"))
    call = int(open(calls).read()) + 1 if os.path.exists(calls) else 1
    open(calls, "w").write(str(call))
    # Which program ran when, in order.
    open(os.path.join(folder, "order"), "a").write(program + "\\n")
    FIGURES["Engine/flaky"] = 90.0 if call == 1 else 20.0
    FIGURES["Engine/flakier"] = 90.0 if call <= 2 else 20.0
    runs = [{"name": name + "_median", "run_name": name, "aggregate_name": "median", "cpu_time": ns,
             "real_time": ns, "time_unit": "ns"} for name, ns in FIGURES.items() if wanted.search(name)]
    open(args["benchmark_out"], "w").write(json.dumps({"benchmarks": runs}))
    """)


def run_report(folder, goals):
    goals_path = os.path.join(folder, "goals.csv")
    with open(goals_path, "w") as stream:
        stream.write("program, benchmark, baseline, goal, origin\n" + goals)
    out = os.path.join(folder, "report.txt")
    result = subprocess.run([sys.executable, REPORT, "--build", folder, "--goals", goals_path, "--repetitions", "1",
                             "--out", out], capture_output=True, text=True)
    return result, open(out).read() if os.path.exists(out) else ""


def verdicts(text):
    """Benchmark -> verdict, cut from the table at its header's columns."""
    lines = text.splitlines()
    header = lines[0]
    name, verdict, time = header.index("benchmark"), header.index("verdict"), header.index("time")
    return {line[name:].split()[0]: line[verdict:time].strip() for line in lines[2:-1]}


class BenchReportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        # The second name is that of a program whose work runs on its driver's threads.
        for name in ("bench_fake", "bench_mesh_gl_frame"):
            program = os.path.join(self.folder.name, name)
            with open(program, "w") as stream:
                stream.write(FAKE_PROGRAM)
            os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)

    def tearDown(self):
        self.folder.cleanup()

    def test_verdicts_and_exit_codes(self):
        cases = [
            # goals, verdicts, exit code, summary
            ("bench_fake, Engine/fast, Plain, 3x, a\n", {"Engine/fast": "met"}, 0, "1 of 1 goals met"),
            ("bench_fake, Engine/slow, Plain, 3x, a\n", {"Engine/slow": "MISSED"}, 1, "1 missed"),
            ("bench_fake, Engine/lost, Plain, 3x given up, a\nbench_fake, Engine/fast, Plain, 3x, b\n",
             {"Engine/lost": "given up", "Engine/fast": "met"}, 0, "1 of 2 goals met, medians of 1 repetitions; 1 given up"),
            # A goal given up that the engine meets after all is shown met.
            ("bench_fake, Engine/won, Plain, 3x given up, a\n", {"Engine/won": "met"}, 0, "1 of 1 goals met"),
            ("bench_fake, Engine/slow, -, 100ns, a\nbench_fake, Engine/lost, -, 50ns given up, b\n",
             {"Engine/slow": "met", "Engine/lost": "given up"}, 0, "1 given up"),
            ("bench_fake, Engine/lost, Plain, 3x given up, a\nbench_fake, Engine/slow, Plain, 3x, b\n",
             {"Engine/lost": "given up", "Engine/slow": "MISSED"}, 1, "1 given up; 1 missed"),
            # A goal missed in one run is judged by the middle of three: met when only that run was slow, missed
            # when two of the three were.
            ("bench_fake, Engine/flaky, Plain, 3x, a\n", {"Engine/flaky": "met"}, 0,
             "1 of 1 goals met, medians of 1 repetitions; 1 judged by the middle of 3 runs"),
            ("bench_fake, Engine/flakier, Plain, 3x, a\n", {"Engine/flakier": "MISSED"}, 1, "1 missed"),
            # A program timing its own thread runs on one processor, so its two figures come from the same one.
            ("bench_fake, Engine/held, Plain, 3x, a\n", {"Engine/held": "met"}, 0, "1 of 1 goals met"),
        ]
        # One timing its threads by the clock, or one whose driver draws on threads of its own, keeps every
        # processor for them.
        if len(os.sched_getaffinity(0)) > 1:
            cases.append(("bench_fake, Engine/free/real_time, Plain/real_time, 3x, a\n",
                          {"Engine/free/real_time": "met"}, 0, "1 of 1 goals met"))
            cases.append(("bench_mesh_gl_frame, Engine/driver, Plain, 3x, a\n",
                          {"Engine/driver": "met"}, 0, "1 of 1 goals met"))
        for goals, expected, code, summary in cases:
            with self.subTest(goals=goals):
                result, text = run_report(self.folder.name, goals)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(verdicts(text), expected)
                self.assertIn(summary, text.splitlines()[-1])

    def test_missed_goals_run_again_after_every_program_has_run(self):
        # The runs that judge a missed goal are spread over the report, not taken back to back.
        cases = [
            ("bench_fake, Engine/flaky, Plain, 3x, a\nbench_mesh_gl_frame, Engine/fast, Plain, 3x, b\n",
             ["bench_fake", "bench_mesh_gl_frame", "bench_fake", "bench_fake"]),
            ("bench_fake, Engine/flakier, Plain, 3x, a\nbench_mesh_gl_frame, Engine/flaky, Plain, 3x, b\n",
             ["bench_fake", "bench_mesh_gl_frame"] * 3),
        ]
        for goals, order in cases:
            with self.subTest(goals=goals):
                for name in os.listdir(self.folder.name):
                    if name.startswith("calls-") or name == "order":
                        os.remove(os.path.join(self.folder.name, name))
                result, text = run_report(self.folder.name, goals)
                self.assertEqual(open(os.path.join(self.folder.name, "order")).read().split(), order)
                self.assertIn("judged by the middle of 3 runs", text.splitlines()[-1])

    def test_malformed_goals_are_refused_with_their_line(self):
        for goal in ("given up", "3", "3x given", "fast given up"):
            with self.subTest(goal=goal):
                result, _ = run_report(self.folder.name, f"bench_fake, Engine/fast, Plain, {goal}, a\n")
                self.assertEqual(result.returncode, 2)
                self.assertIn("goals.csv:2", result.stderr)

    def test_the_projects_goals_file_reads(self):
        result = subprocess.run([sys.executable, REPORT, "--list-programs"], capture_output=True, text=True,
                                cwd=ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)
        programs = result.stdout.split()
        self.assertIn("bench_playback", programs)
        # A program left free for its driver's threads is one the goals name (a renamed one would be held).
        spec = importlib.util.spec_from_file_location("bench_report", REPORT)
        report = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(report)
        self.assertEqual(report.DRIVER_THREAD_PROGRAMS - set(programs), set())


if __name__ == "__main__":
    unittest.main()
