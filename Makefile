# The two commands of the README. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: test demo deps

deps:
	@scripts/install-packages.sh

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

demo: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	scripts/demo.sh build/release/out
