# The two commands of the README:
#   make demo  - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
#   make perf  - the on-demand benchmarks of the modules (also: make bench);
#   make fuzz  - the libFuzzer targets
#   make package - the Octave package, $(BUILD)/winnow-VERSION.tar.gz
# (also with the C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer)
# Each step prints one line and writes its whole output to $(BUILD)/logs/;
# VERBOSE=1 prints everything as it goes.

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: demo test deps build build-asan perf bench fuzz package clean

LOGS = $(abspath $(BUILD))/logs
QUIET = bash tools/quiet.sh

deps:
	@$(QUIET) $(LOGS)/install-deps.log "install packages" bash tools/install-deps.sh

build: deps
	@$(QUIET) $(LOGS)/configure.log "configure $(BUILD)" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWINNOW_OCTAVE=ON -DWINNOW_VIEWER=ON -DWINNOW_BENCH=ON -DWINNOW_SANITIZE=OFF
	@$(QUIET) $(LOGS)/build.log "build $(BUILD)" cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@$(QUIET) $(LOGS)/configure-asan.log "configure $(ASAN_BUILD) (ASan+UBSan)" \
	  cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DWINNOW_SANITIZE=ON \
	        -DWINNOW_OCTAVE=OFF -DWINNOW_VIEWER=OFF -DWINNOW_BENCH=OFF
	@$(QUIET) $(LOGS)/build-asan.log "build $(ASAN_BUILD)" cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build build-asan
	@echo "== tests in $(BUILD)"
	@bash tools/ctest_quiet.sh $(BUILD) $(LOGS)/test.log -j $(JOBS)
	@echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer in $(ASAN_BUILD)"
	@ASAN_OPTIONS=detect_leaks=1 bash tools/ctest_quiet.sh $(ASAN_BUILD) $(LOGS)/test-asan.log -j $(JOBS)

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
