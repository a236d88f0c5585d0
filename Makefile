# quintavel: `make run` and `make test` do all the set-up on a fresh Debian machine.
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
O3_BUILD ?= build-o3

.PHONY: all deps build build-asan build-o3 install run test test-normal test-asan test-fuzz clean fuzz fuzz-build

all: build

deps:
	@bash scripts/install-deps.sh

# Warnings are errors (QV_WERROR) in the builds of `make test` and CI, never in
# a user's own: `make run` builds the same folder without it.
WERROR ?= OFF
test test-normal test-asan test-fuzz build-o3: WERROR = ON

# PREFIX, when given, is where `make install` puts the programs; the build
# records it, since the programs look for their data there.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=$(WERROR) \
	  $(if $(PREFIX),-DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)))
	cmake --build $(BUILD) -j$(JOBS)

# `make install PREFIX=DIR` (default /usr/local; DESTDIR is honoured): the
# programs in DIR/bin, resource.pak and quintavel.hlp in DIR/share/quintavel,
# the desktop entry, its icon and the manual pages.
PREFIX ?=
install: build
	cmake --install $(BUILD)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# Every target at -O3 (GCC's Release), for the warnings only the optimiser
# finds; CI builds it beside `make test`.
build-o3: deps
	cmake -S . -B $(O3_BUILD) -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=$(WERROR)
	cmake --build $(O3_BUILD) -j$(JOBS)

# The program runs in the build folder, which holds resource.pak and quintavel.hlp.
run: build
	cd $(BUILD) && ./quintavel

# The desktop suites must run under make test: without a display they fail
# (QV_REQUIRE_DISPLAY). The real-data suites (tests/real) skip themselves when
# the data folder ($$QV_TESTDATA, or ../shared/testdata beside the clone) is
# missing, unless QV_REQUIRE_TESTDATA=1 (as CI sets it).
test-normal test-asan: export QV_REQUIRE_DISPLAY := 1

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

test: test-normal test-asan test-fuzz
	@bash scripts/test-summary.sh $(BUILD) $(ASAN_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(O3_BUILD) $(FUZZ_BUILD)

# --- Fuzzing ------------------------------------------------------------------
# `make fuzz` builds the libFuzzer programs (clang, ASan and UBSan), writes the
# seed corpora from the test data and the default content, and runs each
# program for FUZZ_SECONDS (one at a time). New inputs it finds stay in
# $(FUZZ_BUILD)/corpus; faults are written to $(FUZZ_BUILD)/findings and stop
# the run with an error. `make test` ends with a short run of each program
# (FUZZ_SHORT_SECONDS).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_SHORT_SECONDS ?= 20
FUZZ_TARGETS ?= pak level image wav levelc console
# Inputs as large as the real ones (levels up to 2 MiB, the default level's
# text), and limits that make an input costing too much memory or time a
# finding: a bomb is a fault like a crash.
FUZZ_MAX_LEN_level ?= 2097152
FUZZ_MAX_LEN_pak ?= 65536
FUZZ_MAX_LEN_image ?= 65536
FUZZ_MAX_LEN_wav ?= 65536
FUZZ_MAX_LEN_levelc ?= 32768
FUZZ_MAX_LEN_console ?= 512
FUZZ_TIMEOUT ?= 10
FUZZ_TIMEOUT_levelc ?= 30
FUZZ_RSS_MB ?= 2048
FUZZ_MALLOC_MB ?= 1024

# $(call fuzz_each,SECONDS): every program of FUZZ_TARGETS in turn, for SECONDS.
define fuzz_each
	bash fuzz/make-corpus.sh $(BUILD) $(FUZZ_BUILD)/corpus
	mkdir -p $(FUZZ_BUILD)/findings
	$(foreach t,$(FUZZ_TARGETS),echo "== fuzz_$(t) for $(1) s" && \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=allocator_may_return_null=1 \
	  $(FUZZ_BUILD)/fuzz_$(t) $(FUZZ_BUILD)/corpus/$(t) -max_total_time=$(1) \
	    -max_len=$(FUZZ_MAX_LEN_$(t)) -timeout=$(or $(FUZZ_TIMEOUT_$(t)),$(FUZZ_TIMEOUT)) \
	    -rss_limit_mb=$(FUZZ_RSS_MB) -malloc_limit_mb=$(FUZZ_MALLOC_MB) -print_final_stats=1 -close_fd_mask=2 \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$(t)- && ) true
endef

fuzz-build:
	@bash scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD) -DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQV_WERROR=ON
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j$(JOBS)

fuzz: build fuzz-build
	$(call fuzz_each,$(FUZZ_SECONDS))

test-fuzz: build fuzz-build
	$(call fuzz_each,$(FUZZ_SHORT_SECONDS))
