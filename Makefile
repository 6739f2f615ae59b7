# make build: configure and build everything into build/
# make test:  build, then run every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: build test deps clean

build: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

deps:
	@sh tools/install-deps

clean:
	rm -rf $(BUILD)
