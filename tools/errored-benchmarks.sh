#!/usr/bin/env bash
# Prints the benchmarks that did not end normally, one line each: a program
# that crashed, was killed, was stopped at its time bound, exited with another
# status than 0, or left no report or half a one, with how it ended; and each
# benchmark that ended in an error (Google Benchmark's "ERROR OCCURRED": it
# measured nothing, yet its program exits 0), with its message.
# Usage: errored-benchmarks.sh FOLDER  (as tools/run-benchmarks.sh leaves it:
#   for each program NAME, NAME.status holding its exit status, and its JSON
#   report NAME.json)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
shopt -s nullglob
statuses=("$1"/*.status)
[ ${#statuses[@]} -gt 0 ] || { echo "No benchmark was run: nothing to say about benchmarks."; exit 0; }

# ended STATUS: how a program that exited with STATUS ended.
ended() {
  case $1 in
    0) echo "exited with status 0" ;;
    124) echo "stopped at its time bound (status 124)" ;;
    *)
      if [[ $1 =~ ^[0-9]+$ ]] && [ "$1" -gt 128 ] && sig=$(kill -l "$(($1 - 128))" 2>/dev/null); then
        echo "killed by SIG$sig (status $1)"
      else
        echo "exited with status $1"
      fi ;;
  esac
}

# report JSON: "whole" or "half" on the first line, then a line for each
# benchmark in it that ended in an error: "NAME<TAB>MESSAGE".
report() {
  awk '
    function value(line) {
      sub(/^[^:]*:[ \t]*"?/, "", line); sub(/"?,?[ \t\r]*$/, "", line)
      gsub(/\\"/, "\"", line); gsub(/\\\\/, "\\", line)
      return line
    }
    # Brackets outside strings: a whole report closes all it opened, and ends there.
    {
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (in_string) {
          if (escaped) escaped = 0
          else if (c == "\\") escaped = 1
          else if (c == "\"") in_string = 0
        } else if (c == "\"") in_string = 1
        else if (c == "{" || c == "[") { ++depth; opened = 1 }
        else if (c == "}" || c == "]") { if (--depth < 0) broken = 1; else if (depth == 0) closed = 1 }
        else if (c !~ /[ \t\r]/ && closed) broken = 1
      }
    }
    /^[ \t]*"name":/ { name = value($0); errored = 0 }
    /^[ \t]*"error_occurred":[ \t]*true/ { errored = 1 }
    /^[ \t]*"error_message":/ && errored { errors[++n] = name "\t" value($0); errored = 0 }
    END {
      print (opened && depth == 0 && !in_string && !broken) ? "whole" : "half"
      for (i = 1; i <= n; i++) print errors[i]
    }
  ' "$1"
}

lines=()
for s in "${statuses[@]}"; do
  name=$(basename "$s" .status)
  json=${s%.status}.json
  rc=$(tr -d ' \n' <"$s")
  how=$(ended "$rc")
  errors=()
  if [ ! -s "$json" ]; then
    how+=", no report"
  else
    mapfile -t errors < <(report "$json")
    [ "${errors[0]}" = whole ] || how+=", half a report"
    errors=("${errors[@]:1}")
  fi
  [ "$how" = "exited with status 0" ] || lines+=("  $name: $how")
  for e in ${errors[@]+"${errors[@]}"}; do
    lines+=("  ${e%%$'\t'*} [$name]: ${e#*$'\t'}")
  done
done
if [ ${#lines[@]} -eq 0 ]; then
  echo "Every benchmark ended normally."
else
  echo "Benchmarks that did not end normally (program: how it ended; benchmark [program]: its error)"
  printf '%s\n' "${lines[@]}"
fi
