#!/usr/bin/env bash
# Where root may not mount, as in a container that withholds CAP_SYS_ADMIN,
# every test that mounts a small disk skips with the small disk's own reason.
# Runs them so, as root without that capability.
# Usage: small_disk_reasons.sh BINARY FILTER [BINARY FILTER]...
#   FILTER: the binary's tests that mount one, as --gtest_filter takes them.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root, to run the tests as a root that may not mount"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv (util-linux) to withhold the capability"; exit 77; }
reason="no permission to mount"
bad=0
while [ $# -ge 2 ]; do
  binary=$1 filter=$2
  shift 2
  out=$(setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin -- "$binary" --gtest_filter="$filter" 2>&1) || true
  wanted=$(tr ':' '\n' <<<"$filter" | grep -c .)
  awk -v reason="$reason" -v wanted="$wanted" -v binary="${binary##*/}" '
    /^\[ RUN      \]/ { name = $4; msg = ""; told = 0; ++ran; next }
    name != "" && /: Skipped$/ { told = 1; next }
    name != "" && /^\[  SKIPPED \]/ {
      if (index(msg, reason) == 0) { print binary ": " name " skipped with another reason:" msg; bad = 1 }
      name = ""; next
    }
    name != "" && /^\[ +(OK|FAILED) +\]/ { print binary ": " name " did not skip"; bad = 1; name = ""; next }
    name != "" && told { msg = msg " " $0 }
    END {
      if (ran != wanted) { print binary ": " ran + 0 " of the " wanted " tests named ran"; bad = 1 }
      exit bad
    }' <<<"$out" || bad=1
done
[ "$bad" -eq 0 ] && echo "Every test that mounts a small disk skipped with: $reason"
exit "$bad"
