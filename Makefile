# The one entry point for building, testing and benchmarking.
JOBS ?= $(shell nproc)
CMAKE_GENERATE = cmake -G Ninja -S . -Wno-dev
# The allocator reports refusals itself ("Out of memory"), so the sanitizer must hand them back.
SANITIZER_OPTIONS = ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# The programs whose tests start threads, run under ThreadSanitizer; a line each group,
# so that additions merge cleanly.
TSAN_TESTS += ThreadTest ThreadLocalStorageTest SynchronisationTest WorkerPoolTest ErrorTest
TSAN_TESTS += ProcessTest TransportTest
TSAN_TESTS += LogTest
TSAN_TESTS += IOChecksumUnitTest IOLockUnitTest HashTest
TSAN_TESTS += VFileRaceTest
TSAN_TESTS += IOSectorWriteUnitTest
TSAN_TESTS += VFileParallelReadTest
TSAN_TESTS += ShellBridgesTest
TSAN_TESTS += SelfUpdateThreadTest
TSAN_TESTS += InstallRoadTest InstallFaultsTest
TSAN_TESTS += VFileWriteRaceTest
TSAN_OPTIONS_RUN = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: all test sanitize tsan fuzz bench packages clean demo

all: packages
	$(CMAKE_GENERATE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

packages:
	@bash Tools/install-packages.sh

# The updater on a small demo game and a signed demo patch, laid out in build/demo and
# updated unattended; the result and the logs are printed at the end.
demo: packages
	$(CMAKE_GENERATE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target Installer vrktool
	python3 Tools/make-demo.py build build/demo

test: all
	cd build && ctest --output-on-failure -j $(JOBS)

sanitize: packages
	$(CMAKE_GENERATE) -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && $(SANITIZER_OPTIONS) ctest --output-on-failure -j $(JOBS)

tsan: packages
	$(CMAKE_GENERATE) -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for program in $(TSAN_TESTS); do echo "== $$program"; $(TSAN_OPTIONS_RUN) build-tsan/Tests/$$program || exit 1; done

# Each fuzz target runs for FUZZ_SECONDS from its seed corpus (when it has one) into a
# scratch corpus, so that the committed seeds never change.
FUZZ_SECONDS ?= 30
fuzz: packages
	$(CMAKE_GENERATE) -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVANE_TESTS=OFF -DQUORVANE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	@for program in build-fuzz/Fuzz/fuzz_*; do \
	  name=$${program##*/fuzz_}; corpus=build-fuzz/corpus/$$name; mkdir -p $$corpus; \
	  seeds=; [ -d Fuzz/$$name/corpus ] && seeds=Fuzz/$$name/corpus; \
	  echo "== $$program for $(FUZZ_SECONDS) s"; \
	  $(SANITIZER_OPTIONS) $$program -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$corpus $$seeds \
	    > $$corpus.log 2>&1; status=$$?; tail -n 8 $$corpus.log; [ $$status -eq 0 ] || exit 1; \
	done

bench: packages
	$(CMAKE_GENERATE) -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for program in build-bench/Bench/bench_*; do echo "== $$program"; $$program || exit 1; done

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-bench
