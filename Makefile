# Front door: `make run` shows the tour, `make test` builds and runs every test twice
# (a normal build, then one under AddressSanitizer + UndefinedBehaviorSanitizer).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest
FUZZ_SECONDS ?= 60
BENCH_RUNS ?= 5
BENCH_DISK_RUNS ?= 3
BENCH_TMPFS_DIR ?= /dev/shm
BENCH_DISK_DIR ?= build/bench
BENCH_SCALE_NS ?= 100000,1000000,10000000
BENCH_BIG_DIR ?= /dev/shm
BENCH_BIG_RECORDS ?= 60000000
STRESS_TMPFS_DIR ?= /dev/shm
STRESS_DISK_DIR ?= build/stress-disk
STRESS_DISK_BIG ?= 2000
STRESS_OPTIONS ?=
STRESS_APPEND_TRIALS ?= 10

.PHONY: all run deps test test-normal test-sanitize release debug sanitize tsan fuzz fuzz-build fuzz-long \
	bench bench-scale bench-big \
	stress format clean install package windows test-windows

all: release

release:
	$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
	$(CMAKE) --build build/release -j $(JOBS)

# The tour writes its tables into build/tour, never into the source tree. --echo shows each
# statement (as "LINE> statement") above the answers it printed.
run: release
	rm -rf build/tour && mkdir -p build/tour
	cd build/tour && ../release/tarnwick --echo ../../examples/tour.tws

debug:
	$(CMAKE) -S . -B build/debug -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/debug -j $(JOBS)

sanitize:
	$(CMAKE) -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON >/dev/null
	$(CMAKE) --build build/sanitize -j $(JOBS)

# The suite runs twice: with the change record (docs/storage.md) and with it forced off.
test-normal: debug
	cd build/debug && $(CTEST) --output-on-failure -j $(JOBS)
	cd build/debug && TARNWICK_SHM=off $(CTEST) --output-on-failure -j $(JOBS)

test-sanitize: sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(CTEST) --output-on-failure -j $(JOBS)

# The C interface's thread test (4 threads x 300 appends, through a host each and through one
# shared host) under ThreadSanitizer, in build/tsan. Not part of make test.
tsan:
	$(CMAKE) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_STRESS=OFF >/dev/null
	$(CMAKE) --build build/tsan -j $(JOBS) --target c_threads_test tarnwick_plugin
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/c_threads_test

# Installs what the tests need (Debian packages) when the machine lacks it.
deps:
	tools/install_deps.sh

# The Windows tests join in where the MinGW-w64 cross compilers are installed (make deps
# installs them).
test: deps
	$(MAKE) test-normal
	$(MAKE) test-sanitize
	@if command -v i686-w64-mingw32-g++-posix >/dev/null && \
	    command -v x86_64-w64-mingw32-g++-posix >/dev/null; then \
	  $(MAKE) test-windows; \
	else \
	  echo "no MinGW-w64 cross compilers: the Windows tests do not run (make deps)"; \
	fi

# Windows (docs/windows.md): the plug-in DLL, tarnwick.exe and the C interface DLL, cross-built
# with MinGW-w64 for 32-bit (build/win32) and 64-bit (build/win64) Windows. test-windows runs
# their tests under wine, next to the Linux program's run of the same scripts.
WINDOWS_BUILD_TYPE ?= Release
windows:
	$(CMAKE) -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) >/dev/null
	$(CMAKE) --build build/win32 -j $(JOBS)
	$(CMAKE) -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) >/dev/null
	$(CMAKE) --build build/win64 -j $(JOBS)

test-windows: windows release
	@status=0; \
	for build in build/win32 build/win64; do \
	  tests/windows/run_windows_tests.sh $$build build/release/tarnwick || status=1; \
	done; \
	exit $$status

# Installs the optimised build into PREFIX (docs/embedding.md).
PREFIX ?= /usr/local
install: release
	$(CMAKE) --install build/release --prefix $(PREFIX)

# The Debian package of an optimised build installed under /usr, in build/pkg-release.
package:
	$(CMAKE) -S . -B build/pkg-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTARNWICK_TESTS=OFF -DTARNWICK_STRESS=OFF >/dev/null
	$(CMAKE) --build build/pkg-release -j $(JOBS)
	cd build/pkg-release && cpack -G DEB
	@ls build/pkg-release/*.deb

# The fuzz targets (clang with libFuzzer, AddressSanitizer and UBSan; see README.md),
# their seeds made from the test scripts, then each target for FUZZ_SECONDS (default 60; for
# fuzz-long 600 unless given), printing executions and coverage per target.
fuzz-build:
	$(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_TESTS=OFF -DTARNWICK_STRESS=OFF \
	  -DTARNWICK_FUZZ=ON >/dev/null
	$(CMAKE) --build build/fuzz -j $(JOBS)

fuzz: fuzz-build
	fuzz/run_all.sh build/fuzz $(FUZZ_SECONDS)

fuzz-long: fuzz-build
	fuzz/run_all.sh build/fuzz $(if $(filter command line environment,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),600)

# The benchmarks, then the standard workload against SQLite: on tmpfs (the engines' own cost,
# medians of BENCH_RUNS runs; W1..W7, then the bulk load W8 and the batch scan W9), then durably
# on the disk that holds BENCH_DISK_DIR with the flush calls per append counted (W1 and W3 at
# 2,000 records, W8 at 100,000); last, one line: reading the workload's table from Python with the
# module against dbfread (target: at most twice its time). Everything is printed even when a
# check fails; make fails then.
bench:
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=ON >/dev/null
	$(CMAKE) --build build/bench -j $(JOBS)
	@status=0; \
	build/bench/tarnwick_workload --n 100000 --runs $(BENCH_RUNS) --dir $(BENCH_TMPFS_DIR) || status=1; \
	build/bench/tarnwick_workload --n 2000 --runs $(BENCH_DISK_RUNS) --only W1,W3 --count-flushes \
	  --dir $(BENCH_DISK_DIR) || status=1; \
	build/bench/tarnwick_workload --n 100000 --runs $(BENCH_DISK_RUNS) --only W8 --count-flushes \
	  --dir $(BENCH_DISK_DIR) || status=1; \
	bench/python_read.sh build/bench --n 100000 --runs $(BENCH_RUNS) --dir $(BENCH_TMPFS_DIR) || status=1; \
	exit $$status

# How Tarnwick's costs grow with the table: W1, W2, W4 and W5 (with W3 before them) once at each
# of BENCH_SCALE_NS records, on tmpfs; a table of microseconds per operation, the build's peak
# memory and largest sort file, then W2's cost per key at the largest N over that at the next and
# W4's and W5's at the largest over the smallest. From 2,000,000 records W1 and W3 write their
# tables straight. Fails when a check fails.
bench-scale:
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=ON >/dev/null
	$(CMAKE) --build build/bench -j $(JOBS) --target tarnwick_workload tarnwick_index_probe
	build/bench/tarnwick_workload --scale $(BENCH_SCALE_NS) --only W1,W2,W4,W5 --dir $(BENCH_TMPFS_DIR)

# A table of the largest class a dBASE file holds (BENCH_BIG_RECORDS records of 31 bytes: 1.9 GB
# for 60 million) written straight into BENCH_BIG_DIR, indexed on its 20-character key in a
# process of its own, and verified: the build's time, peak memory and largest sort file, and
# verify's answer. It needs about 7 GB in BENCH_BIG_DIR (table, sort file, index). Not part of
# make test.
bench-big:
	$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=ON >/dev/null
	$(CMAKE) --build build/bench -j $(JOBS) --target tarnwick_index_probe
	@dir=$(BENCH_BIG_DIR)/tarnwick-bench-big-$$$$; mkdir -p $$dir; \
	echo "writing $(BENCH_BIG_RECORDS) records into $$dir/BIG.DBF"; \
	build/bench/tarnwick_index_probe table $$dir/BIG $(BENCH_BIG_RECORDS) && \
	ls -l $$dir/BIG.DBF && \
	build/bench/tarnwick_index_probe build $$dir/BIG $$dir/BIGNAME NAME --verify; \
	status=$$?; ls -l $$dir; rm -rf $$dir; exit $$status

# The stress harness's long run (tests/stress): concurrent writers, killed writers and failing
# file calls, on tmpfs and then on the disk that holds STRESS_DISK_DIR, where every record a
# pack moves costs a flush, so the killed pack and removal get a smaller table there. Both runs
# print their figures; make fails when either finds anything lost, doubled or inconsistent.
# Then STRESS_APPEND_TRIALS more trials of the concurrent appends, 4 writers x 2,000 appends,
# with and without an open index, in each folder.
stress:
	$(CMAKE) -S . -B build/stress -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_STRESS=ON >/dev/null
	$(CMAKE) --build build/stress -j $(JOBS) --target tarnwick_stress
	@status=0; \
	build/stress/tarnwick_stress --dir $(STRESS_TMPFS_DIR) $(STRESS_OPTIONS) || status=1; \
	mkdir -p $(STRESS_DISK_DIR); \
	build/stress/tarnwick_stress --dir $(STRESS_DISK_DIR) --big $(STRESS_DISK_BIG) $(STRESS_OPTIONS) || status=1; \
	for dir in $(STRESS_TMPFS_DIR) $(STRESS_DISK_DIR); do \
	  echo "concurrent appends, $(STRESS_APPEND_TRIALS) trials of 4 writers x 2000 appends, in $$dir"; \
	  for trial in $$(seq $(STRESS_APPEND_TRIALS)); do \
	    build/stress/tarnwick_stress --dir $$dir --only append,append+index --writers 4 \
	      --appends 2000 --no-faults > build/stress/appends.out 2>&1 || status=1; \
	    grep -E '^(append|tarnwick_stress: .*failed)' build/stress/appends.out; \
	  done; \
	done; \
	exit $$status

format:
	find src include tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 -r clang-format -i

clean:
	rm -rf build
