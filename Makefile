# SPDX-License-Identifier: BSD-3-Clause
# The two commands of the README:
#   make demo  - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
#   make perf  - the on-demand benchmarks of the modules (also: make bench);
#   make fuzz  - the libFuzzer targets
#   make package - the Octave package, $(BUILD)/winnow-VERSION.tar.gz
#   make wheel   - the Python package as a wheel, $(BUILD)/dist/winnow-VERSION-*.whl
#   make windows-test - the Windows builds and their tests under Wine
# (also with the C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer)
# Each step prints one line and writes its whole output to $(BUILD)/logs/;
# VERBOSE=1 prints everything as it goes.

JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: demo test deps build build-asan perf bench fuzz package wheel windows-test clean

LOGS = $(abspath $(BUILD))/logs
QUIET = bash tools/quiet.sh

deps:
	@$(QUIET) $(LOGS)/install-deps.log "install packages" bash tools/install-deps.sh

build: deps
	@$(QUIET) $(LOGS)/configure.log "configure $(BUILD)" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWINNOW_OCTAVE=ON -DWINNOW_VIEWER=ON -DWINNOW_BENCH=ON -DWINNOW_SANITIZE=OFF \
	        -DWINNOW_PYTHON=ON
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

# The wheel's extension is built in $(BUILD) by its CMake (python/setup.py).
wheel: build
	WINNOW_CMAKE_BUILD=$(abspath $(BUILD)) WINNOW_BUILD_BASE=$(abspath $(BUILD))/python-setuptools \
	  /usr/bin/python3 -m pip wheel --no-build-isolation --no-index --no-deps -w $(BUILD)/dist ./python

# Windows builds (64 and 32-bit, mingw-w64) and their C++ tests under Wine,
# with results compared against the Linux build. Not part of make test.
# The timing probes' reference LAPACK source (Debian's package) is fetched
# once into $(WIN_LAPACK) and built once inside build-win64.
WIN_BITS = 64 32
WIN_LAPACK = build-win-lapack
windows-test: build
	@$(QUIET) $(LOGS)/windows-setup.log "install Windows cross tools, Wine, LAPACK source" \
	  bash tools/windows/setup.sh $(abspath $(WIN_LAPACK))
	@for b in $(WIN_BITS); do \
	  arch=$$( [ $$b = 64 ] && echo x86_64 || echo i686 ); \
	  lapack=""; \
	  if [ $$b = 64 ]; then lapack=-DWINNOW_LAPACK_SOURCE=$$(ls -d $(abspath $(WIN_LAPACK))/lapack-*/ | head -n 1); fi; \
	  $(QUIET) $(LOGS)/configure-win$$b.log "configure build-win$$b" \
	    cmake -S . -B build-win$$b -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-$$arch.cmake \
	          -DCMAKE_BUILD_TYPE=Release -DWINNOW_LINUX_BUILD=$(abspath $(BUILD)) \
	          $$lapack \
	          -DWINNOW_REAL_HOST_INCLUDE=$(abspath host/interface) -DWINNOW_REAL_HOST_LIBS=winnowhost || exit 1; \
	  $(QUIET) $(LOGS)/build-win$$b.log "build build-win$$b" cmake --build build-win$$b -j $(JOBS) || exit 1; \
	done
	@status=0; for b in $(WIN_BITS); do \
	  echo "== tests of the $$b-bit Windows build under Wine"; \
	  bash tools/ctest_quiet.sh build-win$$b $(LOGS)/test-win$$b.log -j $(JOBS) || status=1; \
	done; exit $$status

fuzz:
	bash tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-win64 build-win32 $(WIN_LAPACK)
