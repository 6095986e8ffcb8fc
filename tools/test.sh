#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# a normal build, the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the USB stack under ThreadSanitizer. Ends with the tests skipped and why,
# and the benchmarks that did not end normally.
# OSCARTA_JOBS=N builds and tests with N jobs at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OSCARTA_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "OSCARTA_JOBS must be a number of jobs, not \"$jobs\"" >&2; exit 2; }
tools/install-deps.sh --tests
export QT_QPA_PLATFORM=offscreen
# A runtime folder of the run's own, gone with it: without one Qt makes
# runtime-USER in TMPDIR, which would stay behind.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/oscarta-test.XXXXXX")
trap 'rm -rf -- "$run_dir"' EXIT
mkdir -m 0700 "$run_dir/runtime"
export XDG_RUNTIME_DIR=$run_dir/runtime

# Every ctest run below also writes a JUnit report, named after its build
# folder, from which the skipped tests are listed at the end.
reports=$PWD/build/test-reports
rm -rf "$reports"
mkdir -p "$reports"
runs=0
ctest() {
  local dir=. prev="" arg
  for arg in "$@"; do
    if [ "$prev" = --test-dir ]; then dir=$arg; fi
    prev=$arg
  done
  runs=$((runs + 1))
  command ctest "$@" --output-junit "$reports/$(printf %02d "$runs")-$(basename "$dir").xml"
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSCARTA_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 -LE '^cups$'

# A real print through CUPS, on print schedulers of the tests' own
# (tools/private-cups.sh): the machine's own printing is never touched, and
# runs side by side do not meet. Where this machine cannot run them, the
# script says why in one line and the stage is left out.
cups_rc=0
tools/private-cups.sh ctest --test-dir build --output-on-failure -L '^cups$' --timeout 300 \
  --output-junit "$reports/00-print-schedulers.xml" || cups_rc=$?
[ "$cups_rc" -eq 0 ] || [ "$cups_rc" -eq 3 ] || exit "$cups_rc"
# Left out: the print tests still run, to skip with their reason in the list at the end.
[ "$cups_rc" -eq 0 ] || ctest --test-dir build -L '^cups$' --timeout 300

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSCARTA_SANITIZE=address
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE 'no-asan|^cups$'

# The USB stack again under ThreadSanitizer: completions arrive on the bus threads, simulated
# ones and real libusb's under umockdev. The system libraries under the latter are not
# instrumented; tools/tsan.supp names those whose own threads the sanitizer misreads.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSCARTA_SANITIZE=thread -DOSCARTA_BUILD_APP=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions='$PWD/tools/tsan.supp'" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L 'usb|umockdev'

# Benchmarks are built above; run them briefly so their ratios show in the log.
# They report figures: none of them passes or fails the run. Those that did
# not end normally (crashed, killed, no or half a report, or ended in an
# error) are listed at the end, with how they ended.
benchmarks=()
for b in build/bench/*_bench; do
  if [ -x "$b" ]; then benchmarks+=("$b"); fi
done
tools/run-benchmarks.sh "$reports" ${benchmarks[@]+"${benchmarks[@]}"}
# The print preview's benchmark again beside a print scheduler of the run's
# own, where every page could cost the scheduler round trips. Left out, saying
# why, where this machine cannot run one (status 3).
bench_rc=0
tools/private-cups.sh timeout --foreground -k 10 600 build/bench/print_page_bench \
  --benchmark_filter=PreviewPages --benchmark_min_time=0.05 \
  --benchmark_out="$reports/print_page_bench-beside-a-scheduler.json" --benchmark_out_format=json || bench_rc=$?
[ "$bench_rc" -eq 3 ] || echo "$bench_rc" >"$reports/print_page_bench-beside-a-scheduler.status"

tools/skipped-tests.sh "$reports"/*.xml
tools/errored-benchmarks.sh "$reports"
