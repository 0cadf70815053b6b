# Newcomer entry points. Each target installs what is missing, configures and builds first.
WERROR ?= OFF
JOBS ?= $(shell nproc)
CMAKE_ARGS = -DGEODEMO_WERROR=$(WERROR)

.PHONY: all deps build run demo test test-fast asan-test tsan-test check-install fuzz bench format check-format lint clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default $(CMAKE_ARGS)
	cmake --build --preset default -j $(JOBS)

run: build
	@scripts/run-app

demo: build
	@scripts/run-demo

test: build
	scripts/run-tests default

# Everything but the window's tests (no browser engine): well under a minute.
test-fast: build
	scripts/run-tests default -L fast

asan-test: deps
	cmake --preset asan $(CMAKE_ARGS)
	cmake --build --preset asan -j $(JOBS)
	scripts/run-tests asan

# The JSON library's pool under ThreadSanitizer (rtl and json tests).
tsan-test: deps
	JOBS=$(JOBS) scripts/run-tsan

# The JSON library installed on its own, and the example in examples/ built against it.
check-install: deps
	JOBS=$(JOBS) scripts/check-install

fuzz: deps
	cmake --preset fuzz $(CMAKE_ARGS)
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzz $(or $(FUZZ_SECONDS),60)

bench: build
	scripts/run-bench

format:
	@scripts/check-format --fix

check-format:
	@scripts/check-format

lint: build
	@scripts/run-lint build/default

clean:
	rm -rf build
