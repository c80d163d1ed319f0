# The two commands of the README. Both install what they need first.
JOBS ?= $(shell nproc)

.PHONY: test demo deps

deps:
	@scripts/install-packages.sh

# The sanitizer suite never runs more tests at once than the machine has cores.
CORES := $(shell nproc)
TEST_JOBS := $(shell j=$(JOBS); [ $$j -gt $(CORES) ] && j=$(CORES); echo $$j)

test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(TEST_JOBS); status=$$?; scripts/slowest-tests.sh build/dev 20; exit $$status

demo: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	scripts/demo.sh build/release/out
