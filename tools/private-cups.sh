#!/usr/bin/env bash
# Runs a command beside print schedulers of its own, e.g.
#   tools/private-cups.sh ctest --test-dir build -L cups
# Each scheduler is a cupsd with its own configuration, socket, spool, logs
# and output folder in one temporary folder; nothing of the machine's
# printing (its /etc/cups, /run/cups, port 631, ~/PDF) is read or written, so
# it runs beside the machine's own scheduler and beside another run. Nor is
# anything of the user's: PRINTER, LPDEST, ~/.cups/lpoptions, client.conf.
#
# The command sees:
#   CUPS_SERVER               the main scheduler's socket, with the queue
#   OSCARTA_CUPS_QUEUE        its default queue, writing each job as a PDF into
#   OSCARTA_CUPS_OUT          that folder
#   OSCARTA_CUPS_SMALL_SERVER a second scheduler's socket, with a queue of the
#                             same name, that refuses requests over
#   OSCARTA_CUPS_SMALL_LIMIT  bytes (its MaxRequestSize)
#   HOME, CUPS_SERVERROOT     empty folders of the run's own, where libcups
#                             looks for lpoptions and client.conf
#   XDG_RUNTIME_DIR           an empty folder of the run's own, only the user's
#   PATH                      with the folder of the scheduler's tools
#                             (lpadmin, cupsaccept, cupsreject) where it lacked it
#
# Only the user who runs it (and, as root, the scheduler's user lp, by group)
# can write or reach into the folder. It goes, with the schedulers, however the
# script ends: SIGTERM, SIGINT or SIGHUP stop the command at once (its whole
# process group), and after kill -9 a watcher of the script's removes them.
#
# Exits 3 without running the command, after one line saying why, where this
# machine cannot run such a scheduler; otherwise with the command's status
# (129, 130, 143 when stopped by SIGHUP, SIGINT, SIGTERM).
set -euo pipefail

queue=PDF
small_limit=16384
# cups-pdf's PPD: the copy tools/install-deps.sh --tests fetches, else the
# installed package's.
ppd=/usr/local/share/oscarta-tests/CUPS-PDF_opt.ppd
[ -r "$ppd" ] || ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

cannot() {
  echo "private-cups: print stage skipped: $*" >&2
  exit 3
}

[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

# The user's choice of printer, server, account or encryption must not steer
# the schedulers' clients nor the command.
unset PRINTER LPDEST CUPS_USER CUPS_ENCRYPTION CUPS_GSSSERVICENAME IPP_PORT

# The scheduler's tools are in /usr/sbin on Debian, which a normal user's PATH
# does not hold.
tool() {
  PATH="$PATH:/usr/sbin:/usr/bin:/sbin:/bin" command -v "$1" || cannot "no $1 on PATH nor in /usr/sbin, /usr/bin ($2)"
}
cupsd=$(tool cupsd "package cups-daemon")
lpadmin=$(tool lpadmin "package cups-client")
lpstat=$(tool lpstat "package cups-client")
tool gs "package ghostscript" >/dev/null
[ -r "$ppd" ] || cannot "no cups-pdf PPD (tools/install-deps.sh --tests fetches it)"
[ -d /usr/lib/cups/filter ] || cannot "no CUPS filters in /usr/lib/cups/filter"

# Nothing made here is open to other users; as root, the filters run as lp and
# reach what they need through the group. The command gets the user's umask.
user_umask=$(umask)
if [ "$(id -u)" -eq 0 ]; then umask 027; else umask 077; fi

# A socket's path must fit sun_path (108 bytes): the longest,
# BASE/oscarta-cups.XXXXXX/small/cups.sock, is BASE and 36 more.
base=${TMPDIR:-/tmp}
[ "$(LC_ALL=C; echo ${#base})" -le 60 ] || base=/tmp
top=$(mktemp -d "$base/oscarta-cups.XXXXXX")

# Once the script is gone, however it went, the watcher stops what is left of
# what it started (listed in $top/pids) and removes the folder. In a session of
# its own and deaf to HUP, INT and TERM, it outlives a closed terminal.
setsid bash -c '
  trap "" HUP INT TERM
  tail --pid="$1" -s 0.2 -f /dev/null
  pids=$(cat "$2/pids" 2>/dev/null || true)
  for p in $pids; do kill -TERM -- "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    left=""
    for p in $pids; do kill -0 -- "$p" 2>/dev/null && left=1; done
    [ -n "$left" ] || break
    sleep 0.1
  done
  for p in $pids; do kill -KILL -- "$p" 2>/dev/null || true; done
  rm -rf -- "$2"
' private-cups-watcher "$$" "$top" </dev/null >/dev/null 2>&1 &

declare -A pid_of
command_pid=""
stop() {
  for name in "${!pid_of[@]}"; do halt "$name"; done
  rm -rf -- "$top"
}
# stop_command: the command's whole process group, TERM and then, if it
# lingers, KILL.
stop_command() {
  [ -n "$command_pid" ] || return 0
  kill -TERM -- "-$command_pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 -- "-$command_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$command_pid" 2>/dev/null || true
  wait "$command_pid" 2>/dev/null || true
  command_pid=""
}
trap stop EXIT
trap 'stop_command; exit 129' HUP
trap 'stop_command; exit 130' INT
trap 'stop_command; exit 143' TERM

mkdir "$top/home" "$top/client" "$top/runtime"
chmod 0700 "$top/home" "$top/runtime"
export HOME=$top/home CUPS_SERVERROOT=$top/client
# Qt makes a runtime folder where this names none: runtime-USER in TMPDIR,
# which would outlive the run.
export XDG_RUNTIME_DIR=$top/runtime

# uri_path PATH: PATH as it goes into a URI, each byte but the plain ones as %XX.
uri_path() {
  local LC_ALL=C s=$1 out="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) printf -v c '%%%02X' "'$c"; out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# The backend: writes each job, PostScript from the filters, as a PDF into the
# folder its device URI names ("pdf-folder:/some/folder", percent-encoded), as
# cups-pdf would into the user's ~/PDF. Whole files only: it writes a file it
# has just made itself and renames that in.
mkdir -p "$top/bin/backend"
for dir in filter daemon driver cgi-bin monitor notifier; do
  [ -e "/usr/lib/cups/$dir" ] && ln -s "/usr/lib/cups/$dir" "$top/bin/$dir"
done
cat >"$top/bin/backend/pdf-folder" <<'EOF'
#!/bin/bash
if [ $# -eq 0 ]; then
  echo 'file pdf-folder "Unknown" "PDF files in a folder"'
  exit 0
fi
enc=${DEVICE_URI#pdf-folder:}
printf -v folder '%b' "${enc//%/\\x}"
pdf="$folder/job-$1.pdf"
if part=$(mktemp "$folder/.job-$1.XXXXXX") &&
   gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
     -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode \
     -dPDFSETTINGS=/prepress -sOutputFile="${part//%/%%}" "${6:--}" >&2 &&
   mv -T "$part" "$pdf"; then
  exit 0
fi
[ -z "${part:-}" ] || rm -f "$part"
echo "ERROR: could not write $pdf" >&2
exit 1
EOF
# 0700: as root the scheduler runs it as root, as cups-pdf is run.
chmod 0700 "$top/bin/backend/pdf-folder"

if [ "$(id -u)" -eq 0 ]; then
  account="User lp
Group lp
SystemGroup root"
else
  account="SystemGroup $(id -gn)"
fi

# conf NAME MaxRequestSize: the scheduler's two configuration files.
# (Their values run to the end of the line: a path with blanks needs no quotes.)
conf() {
  local d=$top/$1
  cat >"$d/cups-files.conf" <<EOF
ServerRoot $d/etc
ServerBin $top/bin
RequestRoot $d/spool
TempDir $d/spool/tmp
CacheDir $d/cache
StateDir $d/state
AccessLog $d/log/access_log
ErrorLog $d/log/error_log
PageLog $d/log/page_log
Printcap $d/etc/printcap
CreateSelfSignedCerts no
$account
EOF
  cat >"$d/cupsd.conf" <<EOF
Listen $d/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel info
MaxLogSize 0
PreserveJobHistory Yes
MaxRequestSize $2
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
}

# run NAME: starts the scheduler and waits until it answers. It gets SIGTERM
# when the script ends, however it ends.
run() {
  local d=$top/$1 why tries=0
  why=$("$cupsd" -t -c "$d/cupsd.conf" -s "$d/cups-files.conf" 2>&1) ||
    cannot "cupsd refuses its configuration: $(echo "$why" | tail -n 1)"
  setpriv --pdeathsig TERM -- "$cupsd" -f -c "$d/cupsd.conf" -s "$d/cups-files.conf" 2>>"$d/log/error_log" &
  pid_of[$1]=$!
  note_pids
  until CUPS_SERVER=$d/cups.sock "$lpstat" -r 2>/dev/null | grep -q "is running"; do
    kill -0 "${pid_of[$1]}" 2>/dev/null ||
      cannot "cupsd stopped at its start: $(grep -E '^[EX] ' "$d/log/error_log" | tail -n 1 || true)"
    [ $((tries += 1)) -lt 600 ] || cannot "cupsd never answered on $d/cups.sock"
    sleep 0.1
  done
}

# halt NAME: stops the scheduler by its PID.
halt() {
  [ -n "${pid_of[$1]:-}" ] || return 0
  kill "${pid_of[$1]}" 2>/dev/null || true
  wait "${pid_of[$1]}" 2>/dev/null || true
  unset "pid_of[$1]"
  note_pids
}

# note_pids: what the watcher is to stop, should the script be killed outright.
note_pids() {
  { for p in "${pid_of[@]}"; do echo "$p"; done
    [ -z "$command_pid" ] || echo "-$command_pid"; } >"$top/pids"
}

# start NAME [MaxRequestSize]: a scheduler in $top/NAME with the queue as its
# default. A limit is set after the queue is added: adding it sends the PPD.
start() {
  local d=$top/$1
  conf "$1" 0
  run "$1"
  # lpadmin warns that printer drivers are deprecated; any other word is news.
  CUPS_SERVER=$d/cups.sock "$lpadmin" -p "$queue" -v "pdf-folder:$(uri_path "$d/out")" -P "$ppd" -E 2>&1 |
    { grep -v "deprecated" >&2 || true; }
  CUPS_SERVER=$d/cups.sock "$lpadmin" -d "$queue"
  CUPS_SERVER=$d/cups.sock "$lpstat" -d | grep -q ": $queue\$" || cannot "cupsd did not take the queue $queue"
  if [ -n "${2:-}" ]; then
    halt "$1"
    conf "$1" "$2"
    run "$1"
  fi
}

for name in main small; do
  mkdir -p "$top/$name"/{etc/ppd,spool/tmp,cache,state,log,out}
  # Only the backend writes here: as root it runs as root, else as the user.
  chmod 0700 "$top/$name/out"
done
if [ "$(id -u)" -eq 0 ]; then
  chgrp -R lp "$top"
  chmod 0750 "$top"
fi

start main
start small "$small_limit"

case ":$PATH:" in
  *":${lpadmin%/*}:"*) ;;
  *) export PATH=$PATH:${lpadmin%/*} ;;
esac
export CUPS_SERVER=$top/main/cups.sock OSCARTA_CUPS_QUEUE=$queue OSCARTA_CUPS_OUT=$top/main/out
export OSCARTA_CUPS_SMALL_SERVER=$top/small/cups.sock OSCARTA_CUPS_SMALL_LIMIT=$small_limit
# In a process group of its own, so that a signal stops all of it; and it gets
# SIGTERM should the script be killed outright.
( umask "$user_umask"; exec setsid setpriv --pdeathsig TERM -- "$@" ) &
command_pid=$!
note_pids
rc=0
wait "$command_pid" || rc=$?
command_pid=""
exit "$rc"
