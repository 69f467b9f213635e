# Two entry points: `make demo` and `make test`. CMake does the building.
BUILD ?= build
# The demo builds kelpix and the sample maker alone, without the tests, the benchmarks or
# GoogleTest, in a folder of its own.
DEMO_BUILD ?= build-demo
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: all build demo test test-tools sanitize sweep bench bench-tools link-order fuzz fuzz-tools windows windows-build dist web web-tools web-test web-bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_EXTRA) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo:
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DKELPIX_TESTS=OFF -DKELPIX_BENCH=OFF $(CMAKE_EXTRA) >/dev/null
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target kelpix kelpix-sample
	@sh tools/demo.sh $(DEMO_BUILD)

# Installs the decoders and sample inputs the tests use, when running as root and missing.
test-tools:
	@sh tools/install-test-tools.sh

test: test-tools build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: test-tools
	$(MAKE) BUILD=build-sanitize BUILD_TYPE=Debug build CMAKE_EXTRA=-DKELPIX_SANITIZE=ON
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# The damage sweep at its full size: SWEEP_IMAGES damaged images (a normal test run takes 400),
# each edited three ways through the binary; the counts of each shard are printed at the end.
SWEEP_IMAGES ?= 5000
sweep: test-tools build
	rm -f $(BUILD)/damage-sweep-*.txt
	cd $(BUILD) && KELPIX_SWEEP_IMAGES=$(SWEEP_IMAGES) ctest --output-on-failure -j $(JOBS) -R 'DamageSweep'
	@cat $(BUILD)/damage-sweep-*.txt

# The executable's link order (cmake/link-order.txt: the functions the everyday runs execute, laid
# out together) written anew from callgrind profiles of those runs, then the executable linked
# with it (tools/link-order.sh; valgrind, and gdb for the processor's own forms of the C library's
# string functions).
link-order: bench-tools build
	sh tools/link-order.sh $(BUILD)
	$(MAKE) build

# Installs clang and its libFuzzer runtime when run as root and missing.
fuzz-tools:
	@sh tools/install-fuzz-tools.sh

# Fuzz targets (libFuzzer; needs clang), each run FUZZ_SECONDS from a seed corpus made on the
# spot; fails when any target crashes, leaks or times out. FUZZ_TARGETS names some of them
# ("run inspect"); all when empty.
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?=
fuzz: fuzz-tools
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPIX_FUZZ=ON -DKELPIX_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	FUZZ_TARGETS="$(FUZZ_TARGETS)" sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Installs valgrind, GNU time and the option ROMs the bench uses, when running as root and missing.
bench-tools:
	@sh tools/install-bench-tools.sh

# Whole kelpix and gzip -6 processes side by side; BENCH_PAIRS alternating runs per input.
BENCH_PAIRS ?= 9
bench: bench-tools build
	@sh bench/run.sh $(BUILD) $(BENCH_PAIRS)
	@sh bench/decode.sh $(BUILD) $(BENCH_PAIRS)

clean:
	rm -rf build build-demo build-sanitize build-fuzz build-windows build-web demo dist

# The Windows executable and tests, cross-built with mingw-w64 (GoogleTest too, from its
# sources); the same commands run by it under wine and by the native build, whose files must come
# out byte for byte the same; then the tests under wine, with the skipped ones and why.
# The whole step shares one wine prefix, kept in the Windows build (wine copies its DLLs into a
# prefix, about 700 MB), unless WINEPREFIX names another: ~/.wine is left alone and no second
# prefix is made for the parity check.
windows: export WINEPREFIX ?= $(CURDIR)/build-windows/wine
windows: export WINEDEBUG ?= -all
windows: build windows-build
	sh tools/windows-parity.sh $(BUILD) build-windows
	sh tools/windows-tests.sh build-windows

# The Windows build alone (Release), with the tools it needs installed when run as root.
windows-build:
	@sh tools/install-windows-tools.sh
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-windows -j $(JOBS)

# The release files in dist/: the Linux archive, the Windows archive, the Debian package and
# their SHA-256 sums (tools/dist.sh); then each archive is unpacked in a fresh folder and the
# README's tour run from it, the Windows one under wine (tests/dist_test.cpp).
dist: export WINEPREFIX ?= $(CURDIR)/build-windows/wine
dist: export WINEDEBUG ?= -all
dist: test-tools build windows-build
	sh tools/dist.sh $(BUILD) build-windows dist
	cd $(BUILD) && KELPIX_DIST_DIR=$(CURDIR)/dist ctest --output-on-failure -R '^Dist\.'


# The page (web/): the engine compiled to WebAssembly by Debian's emscripten and the page around
# it, one file, build-web/kelpix.html, that opens from disk. emscripten's JavaScript passes need
# Debian's acorn, which a Node.js other than Debian's finds only through NODE_PATH.
WEB_BUILD ?= build-web
web: export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))
web: web-tools
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DKELPIX_TESTS=OFF -DKELPIX_BENCH=OFF >/dev/null
	cmake --build $(WEB_BUILD) -j $(JOBS) --target kelpix-page

# Installs emscripten, chromium, its WebDriver and the Python bindings when run as root and missing.
web-tools:
	@sh tools/install-web-tools.sh

# The page in a real browser: headless chromium, driven through its WebDriver, opens
# build-web/kelpix.html from file://, and every edit's image, bios.rom and messages are compared
# with the command line's (the native build in $(BUILD)); screenshots in build-web/page-test.
web-test: web build
	/usr/bin/python3 web/test/page_test.py --build $(BUILD) --page $(WEB_BUILD)/kelpix.html --out $(WEB_BUILD)/page-test

# The page's engine under Node.js beside the native kelpix on the same edits and reading commands,
# CPU time of alternating runs (BENCH_PAIRS), in one sitting (bench/web.py).
web-bench: web build
	/usr/bin/python3 bench/web.py $(BUILD) $(WEB_BUILD) $(BENCH_PAIRS)
