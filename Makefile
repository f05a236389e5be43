JOBS ?= $(shell nproc)
RECORDS ?= 1000000
ROUNDS ?= 3
CACHE_KB ?= 65536
# Names of workloads to run alone, each quoted, e.g. WORKLOADS='"add with two indexes" "select by equality"'
WORKLOADS ?=
MINUTES ?= 10
TARGETS ?= select statements formula import dump jpeg volume calls
SOURCES = $(shell git ls-files '*.h' '*.cpp')
WINDOWS = g++-mingw-w64-i686-win32 libz-mingw-w64-dev
CROSS = $(WINDOWS) g++-mingw-w64-i686-posix wine32:i386 g++-i686-linux-gnu qemu-user

.PHONY: example test sanitize library bench fuzz windows portability format lint tidy packages

# The suite at -O0, and then with the flags of the library that ships: natively, on the 32-bit Windows DLL
# under Wine and as the 32-bit Linux build, natively where the machine runs i386 programs and under QEMU elsewhere.
test: packages windows
	@scripts/install-packages $(CROSS)
	scripts/unpack-i386
	for build in debug release-tests win32-tests linux32; do \
	    cmake --preset $$build && cmake --build build/$$build -j $(JOBS) && ctest --preset $$build -j $(JOBS) || exit; \
	done

example: packages
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target example_library
	build/release/bin/example_library build/release

sanitize: packages
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

library: packages
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quenlo

bench: packages
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target bench
	build/release/bin/bench build/release $(RECORDS) $(ROUNDS) $(CACHE_KB) $(WORKLOADS)

fuzz:
	@scripts/install-packages clang libclang-rt-dev llvm
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS) --target fuzzer
	echo $(TARGETS) | xargs -n 1 -P $(JOBS) scripts/fuzz $$(($(MINUTES) * 60))

windows:
	@scripts/install-packages $(WINDOWS)
	cmake --preset win32
	cmake --build build/win32 -j $(JOBS) --target quenlo

portability: windows
	@scripts/install-packages $(CROSS) g++-mingw-w64-x86-64-win32 wine64
	scripts/unpack-i386
	for build in release win32 win64 linux32; do \
	    cmake --preset $$build && cmake --build build/$$build -j $(JOBS) --target scenario || exit; \
	done
	scripts/check-portability

format: packages
	clang-format -i $(SOURCES)

lint: packages
	@clang-format --dry-run --Werror $(SOURCES)
	scripts/check-layers

tidy:
	@scripts/install-packages clang-tidy
	cmake --preset release
	git ls-files 'src/*.cpp' 'tools/*.cpp' ':!*/win32/*' | xargs -n 1 -P $(JOBS) clang-tidy --quiet -p build/release

packages:
	@scripts/install-packages
