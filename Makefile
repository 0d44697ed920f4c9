# make run   - install what is missing, build, run the demo
# make test  - install what is missing, build with ASan+UBSan, run every test
# make bench - install what is missing, build the benchmarks in Release and run them
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
# Clones in other folders share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: run test bench bench-build deps

deps:
	@./scripts/deps

run: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF
	cmake --build build/release -j $(JOBS)
	./scripts/demo build/release

test: deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=address \
	  -DSUITE_TEST_SEAMS=ON $(CMAKE_EXTRA)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench-build: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON \
	  $(CMAKE_EXTRA)
	cmake --build build/bench -j $(JOBS)

bench: bench-build
	@for b in build/bench/benchmarks/*; do [ -x "$$b" ] && { echo "== $$b"; $$b || exit 1; }; done; true
