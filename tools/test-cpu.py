#!/usr/bin/env python3
"""What each ctest entry of a build costs in CPU time (user and system, the entry's process and every child it
waited for), for finding where a test run's time goes.

    tools/test-cpu.py build/debug [-j 2] [-R regex] [--json out.json]

Runs the entries as ctest would (command, working folder, environment, the Makefile's sanitizer options), all
as children of this one process, so that program cases that share a run (tests/program/SharedRun.h) share it
here too. Prints one line per entry as it ends and the totals; the exit code is 1 when an entry failed."""

import argparse
import json
import os
import queue
import re
import subprocess
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=2)
    parser.add_argument("-R", default=None)
    parser.add_argument("--json", default=None)
    options = parser.parse_args()

    listing = subprocess.run(["ctest", "--test-dir", options.build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    if options.R:
        tests = [t for t in tests if re.search(options.R, t["name"])]
    # The longest first, by ctest's own record of the last run, as ctest schedules them.
    costs = {}
    cost_file = os.path.join(options.build, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(cost_file):
        for line in open(cost_file):
            fields = line.split()
            if len(fields) == 3:
                costs[fields[0]] = float(fields[2])
    tests.sort(key=lambda t: -costs.get(t["name"], 0.0))

    environment = dict(os.environ)
    environment.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1")
    environment.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    log_folder = os.path.join(options.build, "Testing", "cpu")
    os.makedirs(log_folder, exist_ok=True)

    pending = queue.Queue()
    for test in tests:
        pending.put(test)
    results = []
    lock = threading.Lock()

    def worker():
        while True:
            try:
                test = pending.get_nowait()
            except queue.Empty:
                return
            env = dict(environment)
            folder = None
            for prop in test.get("properties", []):
                if prop["name"] == "ENVIRONMENT":
                    for entry in prop["value"]:
                        name, value = entry.split("=", 1)
                        env[name] = value
                elif prop["name"] == "ENVIRONMENT_MODIFICATION":
                    for entry in prop["value"]:
                        name, change = entry.split("=", 1)
                        action, value = change.split(":", 1)
                        if action == "set":
                            env[name] = value
                        elif action == "unset":
                            env.pop(name, None)
                elif prop["name"] == "WORKING_DIRECTORY":
                    folder = prop["value"]
            with open(os.path.join(log_folder, test["name"] + ".log"), "w") as log:
                start = time.time()
                process = subprocess.Popen(test["command"], cwd=folder, env=env, stdout=log,
                                           stderr=subprocess.STDOUT)
                _, status, usage = os.wait4(process.pid, 0)
                process.returncode = os.waitstatus_to_exitcode(status)
                wall = time.time() - start
            with lock:
                results.append({"name": test["name"], "user": usage.ru_utime, "system": usage.ru_stime,
                                "wall": wall, "exit": process.returncode})
                print("%-100s %7.1f %7.1f %7.1f %s" % (test["name"][:100], usage.ru_utime, usage.ru_stime, wall,
                                                       "ok" if process.returncode == 0 else "FAILED"), flush=True)

    started = time.time()
    threads = [threading.Thread(target=worker) for _ in range(options.j)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    user = sum(r["user"] for r in results)
    system = sum(r["system"] for r in results)
    failed = [r["name"] for r in results if r["exit"] != 0]
    print("total: user %.1f s, system %.1f s, CPU %.1f min, wall %.1f s, %d entries, %d failed" %
          (user, system, (user + system) / 60.0, time.time() - started, len(results), len(failed)))
    for name in failed:
        print("failed: " + name)
    if options.json:
        with open(options.json, "w") as out:
            json.dump(results, out, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
