# make build: configure and build everything into build/
# make test:  build, then run every test
# make run:   build, then run an example program in a scratch directory
#             (PROGRAM=programs/<name>.s picks another one)
BUILD ?= build
JOBS ?= $(shell nproc)
PROGRAM ?= programs/callloop.s
RUN_DIR ?= $(BUILD)/run

.PHONY: build test run deps clean

build: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	tools/assemble $(PROGRAM) $(RUN_DIR)/program.mem
	cd $(RUN_DIR) && $(CURDIR)/$(BUILD)/coresim
	@echo "outputs of $(PROGRAM): $(RUN_DIR)/pipeline.out $(RUN_DIR)/writeback.out"

deps:
	@sh tools/install-deps

clean:
	rm -rf $(BUILD)
