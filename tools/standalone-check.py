#!/usr/bin/env python3
"""Compiles every source of a build folder on its own, without linking: the guard of `make test` that each
source names the headers of what it uses.

The build folder is one configured without unity batches and without precompiled headers (`make standalone`'s
build/standalone), where clang also reports a template function used without its definition in sight
(-Wundefined-func-template: a container's set-up whose header only a unity neighbour included links in
`make test` and fails to link on its own). Each compile runs the build's own command (ninja's), through the
compiler cache, so a second run costs one cache look-up per unchanged source. Nothing is linked and no tool
runs.

With --precompiled the folder keeps the precompiled headers and drops only the unity batches (`make test`'s
build/unitycheck): a source may then lean on what the precompiled header includes, which no new source can
change, but not on a unity neighbour, which any new source can. The headers are precompiled first; each
source then costs about half of a compile without them. `make test` builds that folder with ninja itself
(each source is compiled alone there too, and it links and runs the suite); this checks a few of its sources
(--only) without linking.

With --batches the folder keeps its unity batches too, and each is compiled as the build compiles it: not a
check that a source stands alone, but the compile-only pass of `make test`'s build/gcctests, which compiles the
tests with g++ without building what their programs need to link or run (the engine, the tools, the sample).
--syntax-only stops each compile after the compiler's checks of the source, templates instantiated, without
generating code: g++ then says what it says of the source in under a third of the time of the compile.

--only REGEX takes the sources whose path or object (as ninja names it, "CMakeFiles/<target>.dir/...") matches.

usage: standalone-check.py <build folder> [jobs] [--only REGEX] [--precompiled] [--batches] [--syntax-only]
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    only = None
    batches = "--batches" in args
    if batches:
        args.remove("--batches")
    syntax_only = "--syntax-only" in args
    if syntax_only:
        args.remove("--syntax-only")
    precompiled = batches or "--precompiled" in args
    if "--precompiled" in args:
        args.remove("--precompiled")
    if "--only" in args:
        at = args.index("--only")
        only = re.compile(args[at + 1])
        del args[at:at + 2]
    if not args or len(args) > 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = args[0]
    jobs = int(args[1]) if len(args) > 1 else os.cpu_count() or 1
    # The build file first made again where CMakeLists.txt or a globbed folder changed; then ninja's own
    # compile commands, which (unlike compile_commands.json) carry the compiler cache's launcher.
    subprocess.run(["ninja", "-C", build, "build.ninja"], check=True, stdout=subprocess.DEVNULL)
    listed = subprocess.run(["ninja", "-C", build, "-t", "compdb"], check=True, stdout=subprocess.PIPE, text=True)
    entries = [e for e in json.loads(listed.stdout) if e.get("output", "").endswith(".o")]
    if only:
        entries = [e for e in entries if only.search(e["file"]) or only.search(e["output"])]
    # Unity batches (and, unless asked for, precompiled headers) would hide exactly what this looks for.
    for e in entries:
        if batches:
            break
        if "/unity/" in e["output"] or (not precompiled and ("-include-pch" in e["command"]
                                                             or "cmake_pch" in e["command"])):
            print(f"standalone: {build} builds unity batches or precompiled headers; configure it as "
                  "`make build/standalone/build.ninja` (or build/unitycheck, with --precompiled) does",
                  file=sys.stderr)
            return 2
    if precompiled:
        targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        headers = [line.split(":")[0] for line in targets.splitlines()
                   if re.search(r"cmake_pch\.hxx\.(pch|gch)$", line.split(":")[0])]
        subprocess.run(["ninja", "-C", build, f"-j{jobs}", *headers], check=True, stdout=subprocess.DEVNULL)

    # The objects and dependency files go to a folder of their own, so that the build's own (ninja's record of
    # what each object read) stays as ninja left it; the cache key stays the build's.
    check = os.path.join(os.path.abspath(build), "standalone-check")

    def compile_one(entry):
        command = shlex.split(entry["command"])
        if syntax_only:
            command.append("-fsyntax-only")
        for option in ("-o", "-MF"):
            if option in command:
                at = command.index(option) + 1
                command[at] = os.path.join(check, os.path.relpath(os.path.join(entry["directory"], command[at]),
                                                                  os.path.abspath(build)))
                os.makedirs(os.path.dirname(command[at]), exist_ok=True)
        run = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors="replace")
        return entry["file"], run.returncode, run.stdout

    start = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for source, code, output in pool.map(compile_one, entries):
            if code != 0:
                failed.append(source)
                print(f"FAILED: {os.path.relpath(source)}\n{output}", flush=True)
    seconds = time.monotonic() - start
    what = "compile" if batches else "compile on their own"
    print(f"standalone: {len(entries) - len(failed)} of {len(entries)} sources {what} ({seconds:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
