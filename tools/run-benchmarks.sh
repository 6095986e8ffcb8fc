#!/usr/bin/env bash
# Runs each benchmark briefly, so its figures show in the log, each within a
# time bound. Each leaves its JSON report NAME.json and, beside it,
# NAME.status: its exit status (128+N when signal N killed it, 124 when it was
# stopped at the bound). The benchmarks pass or fail nothing;
# tools/errored-benchmarks.sh lists those that did not end normally.
# Usage: run-benchmarks.sh FOLDER BINARY...
set -euo pipefail
bound=600
dir=$1
shift
for b in "$@"; do
  name=$(basename "$b")
  rm -f -- "$dir/$name.json" "$dir/$name.status"
  rc=0
  # In the foreground: Ctrl-C reaches the benchmark.
  timeout --foreground -k 10 "$bound" "$b" --benchmark_min_time=0.05 \
    --benchmark_out="$dir/$name.json" --benchmark_out_format=json || rc=$?
  echo "$rc" >"$dir/$name.status"
  [ "$rc" -eq 0 ] || echo "$b ended with status $rc"
done
