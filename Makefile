# The two commands of the README. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: test test-cases demo deps

deps:
	@scripts/install-packages.sh

# The sanitizer suite never runs more tests at once than the machine has cores.
CORES := $(shell nproc)
TEST_JOBS := $(shell j=$(JOBS); [ $$j -gt $(CORES) ] && j=$(CORES); echo $$j)

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	rm -rf build/dev/test-results
	ctest --preset dev -j $(TEST_JOBS); status=$$?; scripts/slowest-tests.sh build/dev 20; exit $$status

# Every case alone in a process of its own: shows a case that passes only after another.
test-cases: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev-cases -j $(TEST_JOBS)

demo: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	scripts/demo.sh build/release/out
