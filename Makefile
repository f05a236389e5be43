JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files '*.h' '*.cpp')

.PHONY: example test sanitize library format lint packages

test: packages
	cmake --preset debug
	cmake --build --preset debug
	ctest --preset debug -j $(JOBS)

example: packages
	cmake --preset release
	cmake --build --preset release --target example_library
	build/release/bin/example_library build/release

sanitize: packages
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

library: packages
	cmake --preset release
	cmake --build --preset release --target quenlo

format: packages
	clang-format -i $(SOURCES)

lint: packages
	@clang-format --dry-run --Werror $(SOURCES)
	scripts/check-layers

packages:
	@scripts/install-packages
