#!/usr/bin/env bash
# Prints the tests that ctest skipped, one line each with the stages that
# skipped it and the reason the test gave, from ctest's JUnit reports.
# Usage: skipped-tests.sh REPORT.xml...  (each named NN-STAGE.xml)
set -euo pipefail
[ $# -gt 0 ] || { echo "No test reports: nothing to say about skipped tests."; exit 0; }
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attr(line, key,   m) {
    if (!match(line, key "=\"[^\"]*\"")) return ""
    return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
  }
  function trim(s) { gsub(/^[ \t\r]+|[ \t\r]+$/, "", s); return s }
  # GoogleTest prints "file:line: Skipped", the message, then "[  SKIPPED ] name";
  # any other test: its last line of output; else what ctest noted.
  function reason(   i, r, in_msg, last) {
    r = ""; in_msg = 0; last = ""
    for (i = 1; i <= nout; i++) {
      if (out[i] ~ /: Skipped$/) { in_msg = 1; continue }
      if (in_msg && out[i] ~ /^\[  SKIPPED \]/) break
      if (in_msg && trim(out[i]) != "") r = r (r == "" ? "" : " ") trim(out[i])
      if (trim(out[i]) != "") last = trim(out[i])
    }
    if (r == "") r = last
    if (r == "") r = note
    return r
  }
  function finish(   key) {
    if (!skipped) return
    key = name "\t" reason()
    if (!(key in stages)) { order[++n] = key; stages[key] = stage }
    else if (index(", " stages[key] ", ", ", " stage ", ") == 0) stages[key] = stages[key] ", " stage
  }
  FNR == 1 {
    stage = FILENAME; sub(/.*\//, "", stage); sub(/^[0-9]+-/, "", stage); sub(/\.xml$/, "", stage)
  }
  /<testcase / { name = attr($0, "name"); skipped = 0; note = ""; nout = 0; reading = 0 }
  /<skipped / { skipped = 1; note = attr($0, "message") }
  /<system-out>/ { reading = 1; sub(/.*<system-out>/, "") }
  reading {
    done = sub(/<\/system-out>.*/, "")
    out[++nout] = unescape($0)
    if (done) reading = 0
  }
  /<\/testcase>/ { finish(); skipped = 0 }
  END {
    if (n == 0) { print "No test was skipped."; exit }
    print "Skipped tests [stages]: reason"
    for (i = 1; i <= n; i++) {
      split(order[i], part, "\t")
      print "  " part[1] " [" stages[order[i]] "]: " part[2]
    }
  }
' "$@"
