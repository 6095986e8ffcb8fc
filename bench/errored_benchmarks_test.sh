#!/usr/bin/env bash
# The list at the end of the test log names every benchmark program that did
# not end normally, with how it ended, and every benchmark that ended in an
# error, with its message; one that ended well is left out. Stand-in programs
# go through tools/run-benchmarks.sh as the real ones do, then
# tools/errored-benchmarks.sh lists them.
# Usage: errored_benchmarks_test.sh TOOLS_FOLDER
set -euo pipefail
tools=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/errored-benchmarks-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/reports"
cd "$work"
ulimit -c 0  # the crash case leaves no core file

whole='{
  "context": {"executable": "a \"quoted\" [name] {x}"},
  "benchmarks": [
    {"name": "BM_Fine", "iterations": 10, "real_time": 1.5}
  ]
}'
errored='{
  "context": {"executable": "x"},
  "benchmarks": [
    {
      "name": "BM_Pull/real_time",
      "error_occurred": true,
      "error_message": "lib.so lacks \"InitializePx\"",
      "iterations": 0
    },
    {"name": "BM_Other", "iterations": 3}
  ]
}'
# case NAME BODY: a stand-in benchmark program; $out is where its report goes.
case_() {
  printf '#!/usr/bin/env bash\nfor a; do case $a in --benchmark_out=*) out=${a#*=} ;; esac; done\n%s\n' "$2" >"bin/$1"
  chmod +x "bin/$1"
}
case_ fine "cat >\"\$out\" <<'J'
$whole
J"
case_ errored "cat >\"\$out\" <<'J'
$errored
J"
case_ crashed "printf '{\"context\": {' >\"\$out\"; kill -SEGV \$\$"
case_ killed "kill -KILL \$\$"
case_ half "head -c 60 >\"\$out\" <<'J'
$whole
J"
case_ silent "exit 0"
case_ failed "cat >\"\$out\" <<'J'
$whole
J
exit 3"
# A report left by an earlier run is no report of this one.
case_ stale "exit 0"
printf '%s\n' "$whole" >reports/stale.json

"$tools/run-benchmarks.sh" reports bin/* >run.log 2>&1 || { cat run.log; echo "FAIL: run-benchmarks.sh failed"; exit 1; }
"$tools/errored-benchmarks.sh" reports >list.txt
expected='Benchmarks that did not end normally (program: how it ended; benchmark [program]: its error)
  crashed: killed by SIGSEGV (status 139), half a report
  BM_Pull/real_time [errored]: lib.so lacks "InitializePx"
  failed: exited with status 3
  half: exited with status 0, half a report
  killed: killed by SIGKILL (status 137), no report
  silent: exited with status 0, no report
  stale: exited with status 0, no report'
if [ "$(cat list.txt)" != "$expected" ]; then
  echo "FAIL: the list reads"
  cat list.txt
  echo "instead of"
  echo "$expected"
  exit 1
fi

# Every program ended well: the list says so in one line.
rm reports/*
"$tools/run-benchmarks.sh" reports bin/fine >/dev/null
[ "$("$tools/errored-benchmarks.sh" reports)" = "Every benchmark ended normally." ] ||
  { echo "FAIL: after a good run the list reads: $("$tools/errored-benchmarks.sh" reports)"; exit 1; }
echo "The list names each benchmark that did not end normally, and only those."
