#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix, makes it
# read-only and runs the installed program offscreen as a user who cannot
# write it: the program starts, a changed setting survives a restart, the open
# dialog starts in the user's records, and a record fetched from the simulated
# instrument lands in the user's data folder.
# Usage: install_test.sh BUILD_DIR DRIVE_PLUGIN
set -euo pipefail
# What cmake --install and mkdir make here must be open to the user who runs the program.
umask 022
build=$1 plugin=$2
work=$(mktemp -d /tmp/oscarta-install.XXXXXX)
chmod 755 "$work"
user="" created_user=0
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  if [ "$created_user" -eq 1 ]; then userdel "$user" 2>/dev/null || true; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/prefix"
P=$work/prefix
D=$P/lib/oscarta
for f in bin/oscarta lib/oscarta/oscarta lib/oscarta/libpxdll.so lib/oscarta/liboscarta_win32.so \
         lib/oscarta/ChineseS.Lan lib/oscarta/English.Lan lib/oscarta/KvtUsbC.ids lib/oscarta/dat/SineSquare.bin \
         lib/oscarta/data share/applications/oscarta.desktop share/icons/hicolor/scalable/apps/oscarta.svg \
         share/doc/oscarta/70-kvtusbc.rules.example share/doc/oscarta/README.md; do
  [ -e "$P/$f" ] || fail "missing $f"
done
desktop-file-validate "$P/share/applications/oscarta.desktop"
# The program's libraries find each other through $ORIGIN, never through the build.
for f in "$D"/*.so "$D/oscarta"; do
  runpath=$(readelf -d "$f" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]/\1/p')
  [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || fail "$f has the run path $runpath"
done

# Defaults an administrator left in the folder, then nobody may write it.
printf '[Common]\nDrawPoint=True\n' > "$D/vnm.ini"
chmod -R a-w "$P"
# The program's runtime folder lives here too: Qt's fallback in /tmp would outlive the test's user.
mkdir -p "$work/plugins/generic" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$plugin" "$work/plugins/generic/"
chmod -R a+rX "$work/plugins"

# Root writes anywhere, so the program runs as a user of its own.
if [ "$(id -u)" -eq 0 ]; then
  user=oscarta-install-test
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    created_user=1
  fi
  chown "$user:" "$work/home" "$work/runtime"
  as_user() { setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups "$@"; }
else
  as_user() { "$@"; }
fi

run() {
  as_user env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=oscartadrive OSCARTA_DRIVE="$*" \
    OSCARTA_USB_SIM="$D/dat/SineSquare.bin" timeout 120 "$P/bin/oscarta" 2>"$work/stderr" ||
    { local rc=$?; cat "$work/stderr" >&2; fail "the program ended with $rc for: $*"; }
}
expect() {  # expect OUTPUT LINE
  grep -qxF -- "$2" <<<"$1" || fail "expected \"$2\" in: $1"
}
config=$work/home/.config/Oscarta
records=$work/home/.local/share/Oscarta

first=$(run report graticule open exit)
echo "$first"
expect "$first" "graticule=1 line=1 point=1"
expect "$first" "open dialog in $records/dat"
grep -qx 'Graticule=False' "$config/vnm.ini" || fail "the change is not in the user's settings"
grep -qx 'DrawPoint=True' "$config/vnm.ini" || fail "the user's settings were not seeded from the folder's"
[ "$(cat "$D/vnm.ini")" = $'[Common]\nDrawPoint=True' ] || fail "the program folder's settings changed"

second=$(run report getdata exit)
echo "$second"
expect "$second" "graticule=0 line=1 point=1"
! grep -q '^message:' <<<"$second" || fail "a message box came up"
received=("$records"/data/*.bin)
[ -f "${received[0]}" ] || fail "no record in $records/data"
cmp "${received[0]}" "$D/dat/SineSquare.bin" || fail "the received record differs from the instrument's"
[ -z "$(ls -A "$D/data")" ] || fail "something was written into the program folder"
echo "installed, moved, read-only: all well"
