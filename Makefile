# make run   - install what is missing, build (with what the demo runs besides), run the demo
# make test  - install what is missing, build with ASan+UBSan, run every test
# make bench - install what is missing, build the benchmarks in Release and run them
# make fuzz  - install what is missing, build the fuzz targets with clang (libFuzzer,
#              ASan+UBSan) and run each for FUZZ_SECONDS, FUZZ_JOBS at a time; new
#              inputs go to FUZZ_WORK (FUZZ_TARGETS names some)
# make fuzz-build - compile and link every fuzz target with clang and libFuzzer, cheaply
#              (no sanitizers beyond the fuzzer's, -O0, no debug info); runs nothing
# make tsan  - build with ThreadSanitizer and run the tests labelled "threads"
# make plain - the plain CMake build as a packager or an IDE makes it (tests on,
#              test seams off, no sanitizer), in Release with the benchmarks
#              built beside (not run); runs every test
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
# Clones in other folders share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# Each step prints its time (and records it where SUITE_TIMING_LOG says).
PHASE = $(CURDIR)/scripts/ci-timing

.PHONY: run test plain bench bench-build fuzz fuzz-build tsan deps

deps:
	@./scripts/deps

run: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target all suite_demo
	./scripts/demo build/release

test: deps
	$(PHASE) configure cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=address \
	  -DSUITE_TEST_SEAMS=ON $(CMAKE_EXTRA)
	$(PHASE) build-asan cmake --build build/asan -j $(JOBS)
	cd build/asan && $(PHASE) test-asan ctest --output-on-failure -j $(JOBS)

# What `cmake -S . -B build` gives, bar the build type: a test, target or
# assertion that holds only with the sanitizers' flags, their allocator or
# the test seams fails here. The benchmarks come along, so that one build
# keeps them compiling.
plain: deps
	@./scripts/deps bench
	$(PHASE) configure-plain cmake -S . -B build/plain $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DSUITE_BENCH=ON $(CMAKE_EXTRA)
	$(PHASE) build-plain cmake --build build/plain -j $(JOBS)
	cd build/plain && $(PHASE) test-plain ctest --output-on-failure -j $(JOBS)

bench-build: deps
	@./scripts/deps bench
	$(PHASE) configure-bench cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF \
	  -DSUITE_BENCH=ON $(CMAKE_EXTRA)
	$(PHASE) build-bench cmake --build build/bench -j $(JOBS) --target suite_benchmarks

bench: bench-build
	./scripts/bench build/bench

FUZZ_SECONDS ?= 60
FUZZ_WORK ?= $(or $(TMPDIR),/tmp)/suite-fuzz
fuzz: deps
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSUITE_TESTS=OFF \
	  -DSUITE_FUZZ=ON -DSUITE_SANITIZE=address $(CMAKE_EXTRA)
	cmake --build build/fuzz -j $(JOBS) --target suite_fuzzers
	./scripts/fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_WORK) $(FUZZ_TARGETS)

# Keeps the fuzz targets building with clang (CI) without the cost of a run's
# build: only the fuzzers and what they link, unoptimised, no debug info.
fuzz-build: deps
	$(PHASE) configure-fuzz cmake -S . -B build/fuzz-build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS=-O0 \
	  -DCMAKE_CXX_FLAGS=-O0 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSUITE_TESTS=OFF \
	  -DSUITE_FUZZ=ON -DSUITE_SANITIZE=OFF $(CMAKE_EXTRA)
	$(PHASE) fuzz-build cmake --build build/fuzz-build -j $(JOBS) --target suite_fuzzers

tsan: deps
	$(PHASE) configure-tsan cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=thread \
	  -DSUITE_TEST_SEAMS=ON $(CMAKE_EXTRA)
	$(PHASE) build-tsan cmake --build build/tsan -j $(JOBS) --target suite_tests_threads
	cd build/tsan && $(PHASE) test-tsan ctest --output-on-failure -j $(JOBS) -L threads
