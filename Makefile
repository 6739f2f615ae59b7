# make build: configure and build everything into build/
# make test:  build, then run every test
# make run:   build, then run an example program in a scratch directory
#             (PROGRAM=programs/<name>.s picks another one; CORE=base runs it
#             on the in-order core, build/base/coresim)
BUILD ?= build
JOBS ?= $(shell nproc)
PROGRAM ?= programs/copy.s
RUN_DIR ?= $(BUILD)/run
CORE ?= ooo
CORESIM_PROGRAM = $(if $(filter base,$(CORE)),$(BUILD)/base/coresim,$(BUILD)/coresim)

.PHONY: build test run deps clean

build: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@case "$(CORE)" in ooo|base) ;; *) echo "make run: CORE must be ooo or base, not '$(CORE)'" >&2; exit 2 ;; esac
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	tools/assemble $(PROGRAM) $(RUN_DIR)/program.mem
	cd $(RUN_DIR) && $(CURDIR)/$(CORESIM_PROGRAM)
	@echo "outputs of $(PROGRAM): $(RUN_DIR)/pipeline.out $(RUN_DIR)/writeback.out"

deps:
	@sh tools/install-deps

clean:
	rm -rf $(BUILD)
