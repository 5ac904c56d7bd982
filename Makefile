# Front door: `make run` builds and starts the program on sample files, `make test` builds and
# runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# DEPS=no: no check of the packages the build needs (a machine whose packages deps.sh
# cannot name, or a build that brings its own).
DEPS ?= yes
DEPS_CHECK = $(if $(filter no,$(DEPS)),@true,@sh scripts/deps.sh)

.PHONY: all build run test unit e2e asan fuzz fuzz-run bench mutants install uninstall deb clean

all: build

# The program alone: a machine with only the build packages builds it; the tests and the
# benchmarks are configured by `make test` and `make bench`, which install what they need.
build:
	$(DEPS_CHECK) build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSEALIX_TESTS=OFF -DSEALIX_BENCH=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target sealix

# Never in the checkout: in a scratch directory of sample files under the build directory,
# made on the first run, or in DIR (`make run DIR=~/old`).
run: build
ifeq ($(DIR),)
	@sh scripts/samples.sh $(BUILD)/samples
	@cd $(BUILD)/samples && exec $(abspath $(BUILD))/sealix
else
	@cd $(DIR) && exec $(abspath $(BUILD))/sealix
endif

# Sanitized unit tests and short fuzz runs first, then every test; the file-system matrix's
# summary (one line per file system and its outcome) and the runner's closing line last.
test:
	$(DEPS_CHECK) test
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSEALIX_TESTS=ON -DSEALIX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@sh scripts/bare-build.sh
	@$(MAKE) --no-print-directory asan
	@$(MAKE) --no-print-directory fuzz-run FUZZ_SECONDS=15
	@{ ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); echo $$? >$(BUILD)/ctest.status; } | \
	  tee $(BUILD)/ctest.log
	@cat $(BUILD)/tests/filesystems.txt 2>/dev/null; \
	  grep -E '^[0-9]+% tests passed' $(BUILD)/ctest.log | tail -n 1; \
	  exit $$(cat $(BUILD)/ctest.status)

unit e2e:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSEALIX_TESTS=ON -DSEALIX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L $@

asan:
	@cmake -S . -B $(BUILD)-asan $(CMAKE_FLAGS) -DSEALIX_SANITIZE=ON -DSEALIX_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target unit_tests
	@echo "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer:"
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan -L unit -j $(JOBS) --output-on-failure >$(BUILD)-asan/ctest.log 2>&1; \
	  status=$$?; if [ $$status -ne 0 ]; then cat $(BUILD)-asan/ctest.log; else grep 'tests passed' $(BUILD)-asan/ctest.log; fi; \
	  exit $$status

fuzz:
	$(DEPS_CHECK) test
	@$(MAKE) --no-print-directory fuzz-run FUZZ_SECONDS=60

FUZZ_SECONDS ?= 60
fuzz-run:
	@cmake -S . -B $(BUILD)-fuzz -DSEALIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@sh fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

bench:
	$(DEPS_CHECK) bench
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSEALIX_TESTS=ON -DSEALIX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@sh bench/run.sh $(BUILD)

# Every fault of tests/mutants/*.tsv planted, one at a time, in a copy of the tree built in
# $(BUILD)-mutants, against the tests its row names: a table of the tests each one failed, and a
# failure when a fault fails none or a row no longer matches its file (ONLY=REGEX: some rows;
# TABLES="guards sentry": some tables).
mutants:
	$(DEPS_CHECK) test
	@JOBS=$(JOBS) ONLY="$(ONLY)" TABLES="$(TABLES)" sh scripts/mutants.sh $(BUILD)-mutants

# A stripped binary, the manual page, the bash, zsh and fish completions and the copyright
# under PREFIX (in DESTDIR when one is given); uninstall removes what install put under that
# PREFIX and DESTDIR, each file only while it is still as install left it.
install: build
	@sh scripts/install.sh install $(BUILD) $(PREFIX) "$(DESTDIR)"

uninstall:
	@sh scripts/install.sh uninstall $(BUILD) $(PREFIX) "$(DESTDIR)"

# The Debian package, built in a tree of its own ($(BUILD)-deb) that holds the program alone:
# `dpkg -i` installs it, `dpkg -r sealix` removes it.
deb:
	$(DEPS_CHECK) deb
	@JOBS=$(JOBS) sh scripts/deb.sh $(BUILD)-deb

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-deb $(BUILD)-mutants
