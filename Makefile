# Front door.
#   make demo    set up, build, render the bundled sample documents into out/
#   make check   set up, build release, ASan+UBSan and win32, run every test
#                natively and the Windows tests under Wine, and a short smoke
#                run of every fuzz target
#   make fuzz    fuzz every target for FUZZ_SECONDS (60) each
#   make bench   build the benchmarks and print the side-by-side table
#   make package build release and make its Debian package (build/release/*.deb)
# BUILD (default build) holds the three build trees; JOBS the parallelism;
# CMAKE_ARGS goes to every configure (e.g. -DDAUBLY_SUBDIRS=...).

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c
JOBS ?= $(shell nproc)
BUILD ?= build
OUT ?= out
CMAKE_ARGS ?=
TEST_TIMEOUT ?= 900

RELEASE_DIR := $(BUILD)/release
ASAN_DIR := $(BUILD)/asan
WIN32_DIR := $(BUILD)/win32
RENDER := $(RELEASE_DIR)/bin/daubly-render
SAMPLES := $(wildcard examples/*.daubtxt examples/*.daub)

ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all setup demo check build-release build-asan build-win32 \
        test-release test-asan test-win32 test-fuzz-smoke fuzz bench package clean

all: build-release

setup:
	scripts/setup

build-release: setup
	cmake --preset release -B $(RELEASE_DIR) $(CMAKE_ARGS)
	cmake --build $(RELEASE_DIR) -j$(JOBS)

build-asan: setup
	cmake --preset asan -B $(ASAN_DIR) $(CMAKE_ARGS)
	cmake --build $(ASAN_DIR) -j$(JOBS)

build-win32: setup
	cmake --preset win32 -B $(WIN32_DIR) $(CMAKE_ARGS)
	cmake --build $(WIN32_DIR) -j$(JOBS)

test-release: build-release
	ctest --test-dir $(RELEASE_DIR) -j$(JOBS) --output-on-failure --timeout $(TEST_TIMEOUT) --no-tests=error

test-asan: build-asan
	$(ASAN_ENV) ctest --test-dir $(ASAN_DIR) -j$(JOBS) --output-on-failure --timeout $(TEST_TIMEOUT) --no-tests=error

# One persistent Wine server for the whole run, so that each test process
# starts quickly; stopped again whatever the tests did. -V shows the tests'
# own passing lines.
test-win32: build-win32
	scripts/wine-run --start-server $(WIN32_DIR)
	status=0; \
	ctest --test-dir $(WIN32_DIR) -j$(JOBS) -V --timeout $(TEST_TIMEOUT) --no-tests=error || status=$$?; \
	scripts/wine-run --stop-server $(WIN32_DIR); \
	exit $$status

# The fuzz targets keep building and their seeds and fixed findings keep
# passing (clang, libFuzzer, ASan+UBSan).
test-fuzz-smoke: setup
	scripts/fuzz --smoke

check: test-release test-asan test-win32 test-fuzz-smoke

fuzz: setup
	scripts/fuzz

bench: setup
	bench/compare

package: build-release
	cd $(RELEASE_DIR) && cpack -G DEB

demo: build-release
	@if [ ! -x $(RENDER) ]; then \
	  echo "demo: daubly-render is not built yet ($(RENDER) is missing)" >&2; exit 1; \
	fi
	mkdir -p $(OUT)
	@for doc in $(SAMPLES); do \
	  name="$$(basename "$${doc%.*}")"; \
	  echo "$(RENDER) $$doc -o $(OUT)/$$name.png"; \
	  $(RENDER) "$$doc" -o "$(OUT)/$$name.png"; \
	done
	$(RENDER) examples/landscape.daubtxt --timelapse $(OUT)/landscape.mp4 --duration 8 --hold 2
	@echo "demo: the images are in $(OUT)/: $$(cd $(OUT) && ls *.png | tr '\n' ' ')"
	@echo "demo: the time-lapse of the landscape being painted is $(OUT)/landscape.mp4"

clean:
	rm -rf $(RELEASE_DIR) $(ASAN_DIR) $(WIN32_DIR) $(OUT)
