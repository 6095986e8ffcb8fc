#!/usr/bin/env bash
# A benchmark whose transfer library cannot be loaded ends in an error of its
# own that names the library, exits 0, and leaves nothing in TMPDIR. The
# library is hidden behind an empty file in a mount namespace of the test's
# own, which needs root that may mount.
# Usage: unloadable_library_test.sh LIBRARY BENCHMARK...
set -euo pipefail
lib=$1
shift
[ "$(id -u)" -eq 0 ] || { echo "needs root, to hide the library in a mount namespace"; exit 77; }
why=$(unshare -m --propagation private true 2>&1) || { echo "no mount namespace of the test's own here: $why"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/unloadable-library-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
bad=0
for b in "$@"; do
  name=$(basename "$b")
  mkdir -m 1777 "$work/$name-tmp"
  mkdir -m 0700 "$work/$name-runtime"
  rc=0
  TMPDIR=$work/$name-tmp XDG_RUNTIME_DIR=$work/$name-runtime \
    unshare -m --propagation private sh -c 'mount --bind /dev/null "$1" && shift && exec "$@"' hide "$lib" \
    "$b" --benchmark_min_time=0.01 --benchmark_out="$work/$name.json" --benchmark_out_format=json \
    >"$work/$name.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: $name ended with status $rc:"; tail -n 5 "$work/$name.log"; bad=1
  elif ! grep -q '"error_occurred": true' "$work/$name.json" ||
       ! grep -q "\"error_message\": \"$lib" "$work/$name.json"; then
    echo "FAIL: $name did not end in an error naming $lib:"; cat "$work/$name.json"; bad=1
  fi
  left=$(ls -A "$work/$name-tmp")
  [ -z "$left" ] || { echo "FAIL: $name left in TMPDIR: $left"; bad=1; }
done
[ "$bad" -eq 0 ] && echo "Each benchmark ended in an error naming $lib and left nothing behind."
exit "$bad"
