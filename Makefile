# The two entry points: `make run` starts the service on the default device root, `make test`
# runs every suite (the quick normal run and its slow runs, AddressSanitizer +
# UndefinedBehaviorSanitizer, and the threaded suites under ThreadSanitizer).
# Both install missing Debian packages first.
# `make test-device` cross-builds for 32-bit ARM and runs the suites under qemu-arm.

JOBS ?= $(shell nproc)
# CMake's own makes run below this one; without this each of them says "Entering directory"
# and "Leaving directory" (a hundred lines in a first build).
MAKEFLAGS += --no-print-directory
FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-default test-asan test-tsan test-slow test-device fuzz run install \
        clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The quick default run leaves out what is labelled "slow" (the end-to-end run of the real time
# limits, the long property race); test-slow runs those once. All four runs go on whatever one of
# them found, and the last line sums them: "N passed, N failed" (", N skipped" when some were).
test:
	@status=0; \
	$(MAKE) --no-print-directory test-default || status=1; \
	$(MAKE) --no-print-directory test-slow || status=1; \
	$(MAKE) --no-print-directory test-asan || status=1; \
	$(MAKE) --no-print-directory test-tsan || status=1; \
	scripts/test-summary.sh build/default build/default/slow build/asan build/tsan; \
	exit $$status

# Each run leaves its summary in ctest-summary.log for the closing line of `make test`.
test-default: build
	rm -f build/default/ctest-summary.log
	ctest --preset default -j $(JOBS) --output-log build/default/ctest-summary.log
	@scripts/fuzz-replay-summary.sh build/default

# The sanitizer runs: each configures, builds and runs the preset of its name in build/NAME
# (the ThreadSanitizer build has no fuzz replays, so it names none).
test-asan test-tsan: test-%: deps
	rm -f build/$*/ctest-summary.log
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS) --output-log build/$*/ctest-summary.log
	@scripts/fuzz-replay-summary.sh build/$*

# What the quick default run leaves out: the end-to-end run that takes the service's real time
# limits and the long property race.
test-slow: build
	mkdir -p build/default/slow
	rm -f build/default/slow/ctest-summary.log
	ctest --preset slow -j $(JOBS) --output-log build/default/slow/ctest-summary.log

# The 32-bit ARM build (armhf, off_t and long of 4 bytes) and its suites under qemu-arm, with the
# checks of Android.bp (scripts/test-device.sh).
test-device:
	JOBS=$(JOBS) scripts/test-device.sh

# Every libFuzzer harness of fuzz/ for FUZZ_SECONDS each (clang, ASan + UBSan, build/fuzz); what
# they find goes to build/fuzz/corpus, a crashing input to build/fuzz/findings.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

# Only the four programs it runs, in a build folder of its own (build/run), so a `make test`
# beside it builds undisturbed.
run: deps
	cmake --preset run
	cmake --build --preset run -j $(JOBS)
	ZUDIAGNOSE_BUILD_DIR=build/run scripts/run.sh

install: build
	cmake --install build/default

clean:
	rm -rf build
