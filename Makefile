# make build: configure and build everything into build/
# make test:  build, then run every test
# make run:   build, then run an example program in build/run (build/run-base
#             for CORE=base)
#             (PROGRAM=programs/<name>.s picks another one; CORE=base runs it
#             on the in-order core, build/base/coresim)
# make sanitize: build everything with AddressSanitizer and UBSan into
#             build-sanitize/ and run every test there
# make format: reformat every C++ source in place with .clang-format
BUILD ?= build
JOBS ?= $(shell nproc)
PROGRAM ?= programs/copy.s
CORE ?= ooo
# One directory per core: a run of each may go on at once.
RUN_DIR ?= $(BUILD)/run$(if $(filter base,$(CORE)),-base)
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
CORESIM_PROGRAM = $(if $(filter base,$(CORE)),$(BUILD)/base/coresim,$(BUILD)/coresim)

.PHONY: build test run sanitize format deps clean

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

# Any sanitizer report fails the test that caused it.
sanitize: deps
	@test -f $(SANITIZE_BUILD)/build.ninja || cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

format:
	@command -v clang-format >/dev/null 2>&1 || { echo "make format: clang-format is missing; install it with: sudo apt-get install clang-format" >&2; exit 1; }
	git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format -i

deps:
	@sh tools/install-deps

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
