# The two commands of the README:
#   make demo  - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
#   make perf  - the on-demand benchmarks of the modules (also: make bench);
#   make fuzz  - the libFuzzer targets
#   make package - the Octave package, $(BUILD)/winnow-VERSION.tar.gz
# (also with the C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer)

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: demo test deps build build-asan perf bench fuzz package clean

deps:
	bash tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWINNOW_OCTAVE=ON -DWINNOW_VIEWER=ON -DWINNOW_BENCH=ON -DWINNOW_SANITIZE=OFF
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWINNOW_SANITIZE=ON \
	      -DWINNOW_OCTAVE=OFF -DWINNOW_VIEWER=OFF -DWINNOW_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

demo: build
	bash tools/demo.sh $(BUILD)

perf: build
	bash tools/perf.sh $(BUILD)

bench: perf

package: deps
	bash tools/package/make_package.sh $(BUILD)

fuzz:
	bash tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
