# The two entry points: `make run` starts the service on the default device root, `make test`
# runs every suite (normal build, AddressSanitizer + UndefinedBehaviorSanitizer build, and the
# threaded suites under ThreadSanitizer). Both install missing Debian packages first.

JOBS ?= $(shell nproc)

.PHONY: all deps build test test-default test-asan test-tsan test-slow run install clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The default run includes the one end-to-end run of the real time limits (label "slow").
test: test-default test-asan test-tsan

test-default: build
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The end-to-end runs that take the service's real time limits.
test-slow: build
	ctest --preset slow

run: build
	scripts/run.sh

install: build
	cmake --install build/default

clean:
	rm -rf build
