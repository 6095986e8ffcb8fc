#!/usr/bin/env bash
# Prints the benchmarks that ended in an error (Google Benchmark's "ERROR
# OCCURRED"), one line each with the binary and the error, from the JSON
# reports the benchmarks wrote with --benchmark_out. Such a benchmark measured
# nothing, yet its binary exits 0.
# Usage: errored-benchmarks.sh REPORT.json...  (each named after its binary)
set -euo pipefail
# A benchmark that crashed may have left no report; the run said so already.
reports=()
for r in "$@"; do [ -s "$r" ] && reports+=("$r"); done
set -- ${reports[@]+"${reports[@]}"}
[ $# -gt 0 ] || { echo "No benchmark reports: nothing to say about errored benchmarks."; exit 0; }
awk '
  function value(line) {
    sub(/^[^:]*:[ \t]*"?/, "", line); sub(/"?,?[ \t\r]*$/, "", line)
    gsub(/\\"/, "\"", line); gsub(/\\\\/, "\\", line)
    return line
  }
  FNR == 1 { binary = FILENAME; sub(/.*\//, "", binary); sub(/\.json$/, "", binary); name = ""; errored = 0 }
  /^[ \t]*"name":/ { name = value($0); errored = 0 }
  /^[ \t]*"error_occurred":[ \t]*true/ { errored = 1 }
  /^[ \t]*"error_message":/ && errored { lines[++n] = "  " name " [" binary "]: " value($0); errored = 0 }
  END {
    if (n == 0) { print "No benchmark ended in an error."; exit }
    print "Benchmarks that ended in an error [binary]: error"
    for (i = 1; i <= n; i++) print lines[i]
  }
' "$@"
