# The two everyday commands: `make run` and `make test`.
SHELL := /bin/bash
SRC := $(CURDIR)
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(SRC)
export CCACHE_NOHASHDIR := true

CONFIGURE = cmake -S $(SRC) -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps test run bench tsan clean

deps:
	@bash tools/install-deps.sh

build/debug/build.ninja: CMakeLists.txt | deps
	$(CONFIGURE) -B build/debug -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON

build/release/build.ninja: CMakeLists.txt | deps
	$(CONFIGURE) -B build/release -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON

build/tsan/build.ninja: CMakeLists.txt | deps
	$(CONFIGURE) -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON

test: deps build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/debug --output-on-failure -j $(JOBS)

# The engine program on the sample game's data folder, built from samples/ by the project tool. There is no
# windowed mode yet, so the run is headless and ends after a bounded number of frames.
RUN_FRAMES ?= 60
run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target GameEngineApp sample_data
	build/release/GameEngineApp --headless --frames $(RUN_FRAMES) build/release/sample

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j $(JOBS)

clean:
	rm -rf build
