#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# a normal build, the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the USB stack under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

# A real print through CUPS: a private cupsd with a cups-pdf queue, started
# here and stopped by its PID. Skipped where a scheduler already runs, so a
# machine's own printing setup is never touched.
if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/cupsd ] && [ -e /usr/lib/cups/backend/cups-pdf ] &&
   ! lpstat -r 2>/dev/null | grep -q "is running"; then
  mkdir -p /run/cups
  /usr/sbin/cupsd -f &
  cupsd_pid=$!
  for _ in $(seq 50); do lpstat -r 2>/dev/null | grep -q "is running" && break; sleep 0.1; done
  lpadmin -p PDF -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd -E 2>/dev/null && lpadmin -d PDF
  cups_rc=0
  OSCARTA_CUPS_QUEUE=PDF OSCARTA_CUPS_OUT="$HOME/PDF" \
    ctest --test-dir build --output-on-failure -R '^CupsPrint\.' --timeout 120 || cups_rc=$?
  lpadmin -x PDF || true
  kill "$cupsd_pid"
  wait "$cupsd_pid" || true
  [ "$cups_rc" -eq 0 ]
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSCARTA_SANITIZE=address
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE no-asan

# The USB stack again under ThreadSanitizer: completions arrive on the bus threads, simulated
# ones and real libusb's under umockdev. The system libraries under the latter are not
# instrumented; tools/tsan.supp names those whose own threads the sanitizer misreads.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSCARTA_SANITIZE=thread -DOSCARTA_BUILD_APP=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions='$PWD/tools/tsan.supp'" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L 'usb|umockdev'

# Benchmarks are built above; run them briefly so their ratios show in the log.
for b in build/bench/*_bench; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.05
done
