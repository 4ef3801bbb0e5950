# The two everyday commands: `make run` and `make test`.
SHELL := /bin/bash
SRC := $(CURDIR)
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(SRC)
export CCACHE_NOHASHDIR := true

# The sanitized test build compiles with clang, in well under half of g++'s time, and clang's UBSan also checks
# conversions from floating point to integers (TEST_CC=gcc TEST_CXX=g++ builds it with GCC; a change of compiler
# reconfigures the build folder from scratch). The release build stays with g++: its optimised engine is the
# faster on the engine's own benchmarks.
TEST_CC ?= clang
TEST_CXX ?= clang++
# The configure step tells only its warnings and errors (and that it is done).
CONFIGURE = cmake -S $(SRC) -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON --log-level=NOTICE

FUZZ_SECONDS ?= 60

.PHONY: deps test run picture bench tsan standalone fuzz fuzz-deps fuzz-corpus clean

deps:
	@bash tools/install-deps.sh

build/debug/build.ninja: CMakeLists.txt Makefile | deps
	$(CONFIGURE) -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -B build/debug -DCMAKE_BUILD_TYPE=Debug \
	  -DENGINE_SANITIZE=ON

build/release/build.ninja: CMakeLists.txt | deps
	$(CONFIGURE) -B build/release -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON

build/fuzz/build.ninja: CMakeLists.txt | fuzz-deps
	CC=clang CXX=clang++ $(CONFIGURE) -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF

# The ThreadSanitizer build compiles with the same compiler as the sanitized test build, for the same reason.
build/tsan/build.ninja: CMakeLists.txt Makefile | deps
	$(CONFIGURE) -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -B build/tsan \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON

# `make test`: the sanitized suite (clang, Debug, AddressSanitizer and UndefinedBehaviorSanitizer), then two
# guards that see what it cannot: the tests compiled with g++, and every source compiled on its own and the
# suite run again without sanitizers. The compiles come first, so that a source that does not build fails the
# run before any suite starts.
test: deps build/debug/build.ninja build/gcctests/build.ninja build/unitycheck/build.ninja
	cmake --build build/debug -j $(JOBS)
	python3 tools/standalone-check.py build/gcctests $(JOBS) --batches --syntax-only \
	  --only 'CMakeFiles/(test_[a-z_]+|fuzz_targets)\.dir/'
	cmake --build build/unitycheck -j $(JOBS) -- -k 0
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/debug --output-on-failure -j $(JOBS)
	ctest --test-dir build/unitycheck --output-on-failure -j $(JOBS)

# The guard of `make test` that the tests compile under g++ as under clang: g++ warns of what clang lets pass
# (an expectation under an unbraced `if`, whose macro ends in an `if` of its own, is an ambiguous `else` to
# g++ alone), and a user's optimised build of the suite is a g++ one. The tests and the fuzz targets' entries
# only, in unity batches, from ninja's own commands (ninja would first build the engine, the tools and the
# sample the program tests run), and no further than g++'s checks of the source: no code, nothing linked. The
# engine compiles with g++ in every `make run`, and the suite runs without sanitizers in build/unitycheck.
build/gcctests/build.ninja: CMakeLists.txt Makefile | deps
	$(CONFIGURE) -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -B build/gcctests \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG=

# The guard of `make test` that every source of the engine, the tools and the tests compiles without its unity
# neighbours, and that the suite passes without sanitizers: a sanitizer's allocator never hands a freed block
# straight back, the system's does, so a test that takes a new address for a new block fails here. The
# precompiled headers stay (what they include no new source can shift), no optimisation and no debug
# information; each source is compiled alone through the compiler cache (ninja goes on past a failed one, so
# every such source is listed), then the programs are linked and the suite runs.
build/unitycheck/build.ninja: CMakeLists.txt Makefile | deps
	$(CONFIGURE) -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -B build/unitycheck \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG= -DCMAKE_CXX_FLAGS_DEBUG= -DENGINE_UNITY=OFF

# The engine program on the sample game's data folder, built from samples/ by the project tool. With a display
# (DISPLAY or WAYLAND_DISPLAY) it opens a window and runs until the player quits; without one it runs headless
# for 60 frames. RUN_FRAMES=n ends either after n frames; RUN_HEADLESS=1 asks for no window, and steps each
# frame by 1/30 s of game time, so the game plays the same however fast the machine draws, for 150 frames
# (time for the watchman's night watch in the cellar) unless RUN_FRAMES says otherwise.
RUN_FRAMES ?=
RUN_HEADLESS ?=
# RUN_AUDIO_WAV=file.wav also writes the sound of a run on the loopback device (no sound output) to that file.
RUN_AUDIO_WAV ?=
# RUN_DIALOG_SYSTEM=1 runs the older dialogs (the watchman's greeting in lantern.dlg) in place of the dialog
# trees the sample's dialog_system_info.prop asks for; RUN_DIALOG_SYSTEM=2 the dialog trees.
RUN_DIALOG_SYSTEM ?=
run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target GameEngineApp sample_data
	build/release/GameEngineApp $(if $(RUN_HEADLESS),--headless --frame-step 1/30 --frames $(or $(RUN_FRAMES),150),$(if $(RUN_FRAMES),--frames $(RUN_FRAMES))) $(if $(RUN_AUDIO_WAV),--audio-wav $(RUN_AUDIO_WAV)) $(if $(RUN_DIALOG_SYSTEM),--dialog-system $(RUN_DIALOG_SYSTEM)) build/release/sample

# The README's picture: frame 30 of a headless run of the sample, in a home of its own so that the player's
# preferences and saves play no part.
picture: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target GameEngineApp sample_data
	rm -rf build/release/picture-home && mkdir -p build/release/picture-home
	HOME=$(SRC)/build/release/picture-home XDG_CONFIG_HOME=$(SRC)/build/release/picture-home/.config \
	  build/release/GameEngineApp --headless --frame-step 1/30 --frames 30 \
	  --screenshot docs/lantern-hill.png --screenshot-frame 30 build/release/sample > build/release/picture.log

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# Every benchmark that has a goal in bench/goals.csv against its goal, medians of REPS repetitions: prints the
# table, writes it to build/bench-report.txt and fails when a goal is missed. BENCH_ONLY=regex runs only the
# programs it matches. Not part of `make test`: its figures depend on the machine.
REPS ?= 5
BENCH_ONLY ?=
.PHONY: bench-report
BENCH_REPORT = python3 tools/bench-report.py $(if $(BENCH_ONLY),--programs '$(BENCH_ONLY)')
bench-report: deps build/release/build.ninja
	programs=$$($(BENCH_REPORT) --list-programs) && cmake --build build/release -j $(JOBS) --target $$programs
	$(BENCH_REPORT) --build build/release --repetitions $(REPS) --out build/bench-report.txt

tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(SRC)/tools/tsan-suppressions.txt" \
	  ctest --test-dir build/tsan --output-on-failure -j $(JOBS)

# Every source of the engine, the tools, the tests and the benchmarks compiled on its own: no unity batches, no
# precompiled headers. A source that leans on what a neighbour in its batch includes or declares compiles in
# `make test` until a new source shifts the batches; here it fails at once. No optimisation and no debug
# information, the cheapest full compile; the compiler cache keeps a second run to the changed sources.
build/standalone/build.ninja: CMakeLists.txt Makefile | deps
	$(CONFIGURE) -DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) -B build/standalone \
	  -DCMAKE_BUILD_TYPE= -DENGINE_UNITY=OFF -DENGINE_PCH=OFF -DENGINE_BENCH=ON

# Every source on its own: first each compiled alone through the compiler cache (a source leaning on what a
# unity neighbour includes fails at once, by name), then the whole unity-off build linked.
standalone: deps build/standalone/build.ninja
	python3 tools/standalone-check.py build/standalone $(JOBS)
	cmake --build build/standalone -j $(JOBS)

fuzz-deps:
	@bash tools/install-deps.sh fuzz

# Every fuzz target for FUZZ_SECONDS each, from its committed seeds and regressions; what it finds new stays
# in build/fuzz/corpus/<target>, inputs that fail in build/fuzz/artifacts/<target>.
fuzz: fuzz-deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	@for dir in fuzz/corpus/*/; do \
	  name=$$(basename $$dir); \
	  mkdir -p build/fuzz/corpus/$$name build/fuzz/artifacts/$$name; \
	  extra=""; [ -d fuzz/regressions/$$name ] && extra=fuzz/regressions/$$name; \
	  echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
	  build/fuzz/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/artifacts/$$name/ build/fuzz/corpus/$$name fuzz/corpus/$$name $$extra \
	    2> build/fuzz/$$name.log || { tail -60 build/fuzz/$$name.log; exit 1; }; \
	  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" build/fuzz/$$name.log | tail -2; \
	done

# Writes the seed corpora again with the engine's writers.
fuzz-corpus: fuzz-deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target fuzz_corpus
	build/fuzz/fuzz_corpus fuzz/corpus

clean:
	rm -rf build
