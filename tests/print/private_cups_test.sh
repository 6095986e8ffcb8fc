#!/usr/bin/env bash
# tools/private-cups.sh as users meet it: with a default printer of their own
# (PRINTER, LPDEST, lpoptions in ~/.cups and the system's folder), a TMPDIR
# with a blank and as long as it may be, and a login PATH without /usr/sbin,
# the stage starts, its default queue is its own, no other user can reach into
# its folder nor have a job written through a link, and however it ends
# (kill -9, SIGTERM) neither its schedulers, its command nor its folder stay
# behind. As root, all of it again as a normal user.
# Usage: private_cups_test.sh PRIVATE_CUPS_SH
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

# waitfor SECONDS WHAT COMMAND...: until COMMAND holds, or fails saying WHAT.
waitfor() {
  local bound=$1 what=$2 i
  shift 2
  for ((i = 0; i < bound * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what within $bound s"
}

case ${2:-} in
  --probe)  # under the stage: its view from inside, and a job
    dir=$3 out=$OSCARTA_CUPS_OUT
    top=$(dirname "$(dirname "$out")")
    printf '%s\n' "$top" >"$dir/where"
    for t in lpadmin cupsaccept cupsreject; do
      command -v "$t" >/dev/null || fail "the command finds no $t in $PATH"
    done
    # Else Qt makes runtime-USER in TMPDIR, which outlives the stage.
    [ "$(dirname "${XDG_RUNTIME_DIR:-/}")" = "$top" ] && [ "$(stat -c %a:%u "$XDG_RUNTIME_DIR")" = "700:$(id -u)" ] ||
      fail "the command's XDG_RUNTIME_DIR is ${XDG_RUNTIME_DIR:-unset}, not a folder of the stage's own only the user may enter"
    [ "$(lpstat -d 2>&1)" = "system default destination: PDF" ] ||
      fail "the command's default queue is not the stage's: $(lpstat -d 2>&1)"
    open=$(find "$top" -type d -perm -o=w)
    [ -z "$open" ] || fail "folders every user can write: $open"
    if [ "$(id -u)" -eq 0 ]; then
      [ "$(stat -c %a:%G "$top")" = 750:lp ] || fail "$top is $(stat -c %a:%G "$top"), not 750 for group lp"
      open=$(find "$top" -type d -perm -g=w ! -group lp)
      [ -z "$open" ] || fail "folders a group other than lp can write: $open"
      for u in nobody lp; do
        ! setpriv --reuid="$u" --regid="$(id -g "$u")" --clear-groups \
          ln -s "$dir/victim" "$out/.job-1.part" 2>/dev/null || fail "$u could put a link into $out"
      done
    else
      [ "$(stat -c %a "$top")" = 700 ] || fail "$top is $(stat -c %a "$top"), not 700"
    fi
    # The name the first job used to be written through, taken before it.
    ln -s "$dir/victim" "$out/.job-1.part"
    echo "a page" | lp -d "$OSCARTA_CUPS_QUEUE" >/dev/null
    pdf=$out/job-1.pdf
    waitfor 120 "no $pdf" test -f "$pdf"
    [ ! -L "$pdf" ] && [ "$(head -c 5 "$pdf")" = "%PDF-" ] || fail "$pdf is not a PDF of its own"
    [ "$(cat "$dir/victim")" = untouched ] || fail "the job was written through a link put in its folder"
    exit 0 ;;
  --hold)  # under the stage: tells where it is and holds on
    printf "%s %s\n" "$$" "$(dirname "$(dirname "$OSCARTA_CUPS_OUT")")" >"$3/where"
    exec sleep 300 ;;
  --cases)  # as the user: the stage with a job, then stopped by each signal
    here=$0 stage=$1 dir=$3 pid=""
    # A failed case does not leave its stage running.
    trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true' EXIT
    rm -f "$dir/where"
    bash "$stage" bash "$here" "$stage" --probe "$dir" || fail "the stage or its job failed, status $?"
    top=$(cat "$dir/where")
    [ ! -e "$top" ] || fail "$top is left after the stage"
    left=$(ls -A "$TMPDIR")
    [ -z "$left" ] || fail "left in TMPDIR after the stage: $left"
    for sig in KILL TERM; do
      rm -f "$dir/where"
      bash "$stage" bash "$here" "$stage" --hold "$dir" &
      pid=$!
      waitfor 120 "the stage did not start its command" test -s "$dir/where"
      read -r held top <"$dir/where"
      kill -"$sig" "$pid"
      waitfor 10 "the stage did not stop on SIGTERM" eval '! kill -0 "$pid" 2>/dev/null'
      rc=0
      wait "$pid" 2>/dev/null || rc=$?
      pid=""
      [ "$sig" = KILL ] || [ "$rc" -eq 143 ] || fail "status $rc after SIGTERM, not 143"
      waitfor 15 "after SIG$sig the command $held is still running" eval '! kill -0 "$held" 2>/dev/null'
      waitfor 15 "after SIG$sig processes of $top are still running" eval '! pgrep -f -- "$top" >/dev/null'
      waitfor 15 "after SIG$sig $top is still there" test ! -e "$top"
    done
    exit 0 ;;
esac

# The stage as WHO, with that user's own printing set up to point elsewhere.
stage=$1
[ -x /usr/sbin/cupsd ] || { echo "no /usr/sbin/cupsd (package cups-daemon)"; exit 77; }
work=$(mktemp -d /tmp/private-cups-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$stage" "$0" "$work/"
chmod 755 "$work"/*.sh
users=("$(id -un)")
if [ "$(id -u)" -eq 0 ]; then users+=(nobody); fi
for who in "${users[@]}"; do
  dir=$work/$who
  # A blank, and as long as a TMPDIR the stage takes: its sockets must still fit.
  tmp="$dir/a b"
  tmp+=$(printf '%*s' $((60 - ${#tmp})) '' | tr ' ' x)
  mkdir -p "$dir/home/.cups" "$dir/etc" "$tmp"
  printf 'Default Elsewhere\n' | tee "$dir/home/.cups/lpoptions" >"$dir/etc/lpoptions"
  echo untouched >"$dir/victim"
  chown -R "$who:" "$dir"
  chmod 644 "$dir/victim"
  as=()
  [ "$who" = "$(id -un)" ] || as=(runuser -u "$who" --)
  echo "as $who"
  "${as[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir/home" CUPS_SERVERROOT="$dir/etc" \
    PRINTER=Elsewhere LPDEST=Elsewhere TMPDIR="$tmp" LANG=C.UTF-8 \
    bash "$work/$(basename "$0")" "$work/$(basename "$stage")" --cases "$dir"
done
