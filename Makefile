# Set-up and everyday commands. `make run` and `make test` do everything a fresh
# Debian 12 machine needs (they install the missing packages first).
.PHONY: all deps configure build test asan-test run bench fuzz package format format-check clean

PRESET ?= debug
JOBS ?= 2
FILE ?= samples/sample.dxf

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: PRESET ?= debug
test: build
	@ctest --preset $(PRESET)

asan-test:
	@$(MAKE) --no-print-directory test PRESET=asan

# Only the two programs: the tests and benchmarks are not needed to look at a drawing.
run: PRESET = release
run: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target draftwell draftwell-viewer
	@scripts/run-viewer "$(FILE)"

bench: PRESET = release
bench: build
	@scripts/run-bench

# What `cmake --install` and the package take: the programs, the library, the man pages.
INSTALLED = draftwell draftwell-viewer draftwell_shared man-pages

# The Debian package of the release build, in build/release.
package: PRESET = release
package: deps
	@cmake --preset release >/dev/null && cmake --build --preset release -j $(JOBS) --target $(INSTALLED)
	@cd build/release && cpack -G DEB

# The fuzz targets are built with the sanitizer build's tests, from the same objects.
fuzz: PRESET = asan
fuzz: build

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf build
