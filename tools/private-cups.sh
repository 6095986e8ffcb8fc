#!/usr/bin/env bash
# Runs a command beside print schedulers of its own, e.g.
#   tools/private-cups.sh ctest --test-dir build -L cups
# Each scheduler is a cupsd with its own configuration, socket, spool, logs
# and output folder in one temporary folder; nothing of the machine's
# printing (its /etc/cups, /run/cups, port 631, ~/PDF) is read or written, so
# it runs beside the machine's own scheduler and beside another run.
#
# The command sees:
#   CUPS_SERVER               the main scheduler's socket, with the queue
#   OSCARTA_CUPS_QUEUE        its default queue, writing each job as a PDF into
#   OSCARTA_CUPS_OUT          that folder
#   OSCARTA_CUPS_SMALL_SERVER a second scheduler's socket, with a queue of the
#                             same name, that refuses requests over
#   OSCARTA_CUPS_SMALL_LIMIT  bytes (its MaxRequestSize)
#
# Exits 3 without running the command, after one line saying why, where this
# machine cannot run such a scheduler; otherwise with the command's status.
set -euo pipefail

queue=PDF
small_limit=16384
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

cannot() {
  echo "private-cups: print stage skipped: $*" >&2
  exit 3
}

[ $# -gt 0 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
[ -x /usr/sbin/cupsd ] || cannot "no /usr/sbin/cupsd (package cups-daemon)"
for tool in lpadmin lpstat gs; do
  command -v "$tool" >/dev/null || cannot "no $tool on PATH"
done
[ -r "$ppd" ] || cannot "no $ppd (package printer-driver-cups-pdf)"
[ -d /usr/lib/cups/filter ] || cannot "no CUPS filters in /usr/lib/cups/filter"

# A socket's path must fit sun_path (108 bytes).
base=${TMPDIR:-/tmp}
[ ${#base} -le 60 ] || base=/tmp
top=$(mktemp -d "$base/oscarta-cups.XXXXXX")
declare -A pid_of
stop() {
  for name in "${!pid_of[@]}"; do halt "$name"; done
  rm -rf "$top"
}
trap stop EXIT
trap 'exit 130' INT TERM
# As root the filters run as the scheduler's user (lp) and must reach their
# files under here.
chmod 0755 "$top"

# The backend: writes each job, PostScript from the filters, as a PDF into the
# folder its device URI names ("pdf-folder:/some/folder"), as cups-pdf would
# into the user's ~/PDF. Whole files only: it renames a finished one in.
mkdir -p "$top/bin/backend"
for dir in filter daemon driver cgi-bin monitor notifier; do
  [ -e "/usr/lib/cups/$dir" ] && ln -s "/usr/lib/cups/$dir" "$top/bin/$dir"
done
cat >"$top/bin/backend/pdf-folder" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'file pdf-folder "Unknown" "PDF files in a folder"'
  exit 0
fi
folder=${DEVICE_URI#pdf-folder:}
part="$folder/.job-$1.part"
if gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
     -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode \
     -dPDFSETTINGS=/prepress -sOutputFile="$part" "${6:--}" >&2 &&
   mv "$part" "$folder/job-$1.pdf"; then
  exit 0
fi
rm -f "$part"
echo "ERROR: could not write $folder/job-$1.pdf" >&2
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

# run NAME: starts the scheduler and waits until it answers.
run() {
  local d=$top/$1 why tries=0
  why=$(/usr/sbin/cupsd -t -c "$d/cupsd.conf" -s "$d/cups-files.conf" 2>&1) ||
    cannot "cupsd refuses its configuration: $(echo "$why" | tail -n 1)"
  /usr/sbin/cupsd -f -c "$d/cupsd.conf" -s "$d/cups-files.conf" 2>>"$d/log/error_log" &
  pid_of[$1]=$!
  until CUPS_SERVER=$d/cups.sock lpstat -r 2>/dev/null | grep -q "is running"; do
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
}

# start NAME [MaxRequestSize]: a scheduler in $top/NAME with the queue as its
# default. A limit is set after the queue is added: adding it sends the PPD.
start() {
  local d=$top/$1
  mkdir -p "$d"/{etc/ppd,spool/tmp,cache,state,log,out}
  chmod 0777 "$d/out"
  conf "$1" 0
  run "$1"
  # lpadmin warns that printer drivers are deprecated; any other word is news.
  CUPS_SERVER=$d/cups.sock lpadmin -p "$queue" -v "pdf-folder:$d/out" -P "$ppd" -E 2>&1 |
    { grep -v "deprecated" >&2 || true; }
  CUPS_SERVER=$d/cups.sock lpadmin -d "$queue"
  CUPS_SERVER=$d/cups.sock lpstat -d | grep -q ": $queue\$" || cannot "cupsd did not take the queue $queue"
  if [ -n "${2:-}" ]; then
    halt "$1"
    conf "$1" "$2"
    run "$1"
  fi
}

start main
start small "$small_limit"

# The user's own choice of printer must not pick another queue.
unset PRINTER LPDEST
export CUPS_SERVER=$top/main/cups.sock OSCARTA_CUPS_QUEUE=$queue OSCARTA_CUPS_OUT=$top/main/out
export OSCARTA_CUPS_SMALL_SERVER=$top/small/cups.sock OSCARTA_CUPS_SMALL_LIMIT=$small_limit
rc=0
"$@" || rc=$?
exit "$rc"
