#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix, makes it
# read-only and runs the installed program offscreen as a user who cannot
# write it: the program starts, a changed setting survives a restart, the open
# dialog starts in the user's records, and a record fetched from the simulated
# instrument lands in the user's data folder, and one that fails is reported
# once. At the end, removing what the install manifest lists leaves nothing.
# The folders have blanks in their names, as a user's may. The build's own
# install_manifest.txt is the user's, and stays as it was.
# Usage: install_test.sh BUILD_DIR DRIVE_PLUGIN
set -euo pipefail
# What cmake --install and mkdir make here must be open to the user who runs the program.
umask 022
build=$1 plugin=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "/tmp/oscarta install.XXXXXX")
chmod 755 "$work"
user="" created_user=0
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  if [ "$created_user" -eq 1 ]; then userdel "$user" 2>/dev/null || true; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What cmake --install does, with the list of installed files kept here.
manifest=$work/install_manifest.txt
install_to() {
  cmake -DBUILD="$build" -DCMAKE_INSTALL_PREFIX="$1" -DMANIFEST="$manifest" -P "$here/install_apart.cmake" >/dev/null
}
manifest_state() { { stat -c %y "$build/install_manifest.txt" && cksum <"$build/install_manifest.txt"; } 2>/dev/null || echo absent; }
users_manifest=$(manifest_state)

install_to "$work/first prefix"
mv "$work/first prefix" "$work/the prefix"
P="$work/the prefix"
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
# Its name is new on this machine, so runs side by side never share one.
if [ "$(id -u)" -eq 0 ]; then
  user=""
  for _ in $(seq 50); do
    candidate=oscarta-test-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
    id "$candidate" >/dev/null 2>&1 || { user=$candidate; break; }
  done
  [ -n "$user" ] || fail "no free user name"
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
  created_user=1
  chown "$user:" "$work/home" "$work/runtime"
  as_user() { setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups "$@"; }
else
  as_user() { "$@"; }
fi

usb_sim=$D/dat/SineSquare.bin user_home=$work/home
run() {
  as_user env -i HOME="$user_home" XDG_RUNTIME_DIR="$work/runtime" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=oscartadrive OSCARTA_DRIVE="$*" \
    OSCARTA_USB_SIM="$usb_sim" timeout 120 "$P/bin/oscarta" 2>"$work/stderr" ||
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
for f in SineSquare.bin OldModel.bin SlowScan.bin; do
  cmp "$records/dat/$f" "$D/dat/$f" || fail "the example $f is not in the user's records"
done
# The examples come at the first start only: one the user deleted stays deleted.
rm "$records/dat/OldModel.bin"

second=$(run report getdata exit)
echo "$second"
expect "$second" "graticule=0 line=1 point=1"
! grep -q '^message:' <<<"$second" || fail "a message box came up"
received=("$records"/data/*.bin)
[ -f "${received[0]}" ] || fail "no record in $records/data"
cmp "${received[0]}" "$D/dat/SineSquare.bin" || fail "the received record differs from the instrument's"
[ ! -e "$records/dat/OldModel.bin" ] || fail "the examples were offered again"
[ -z "$(ls -A "$D/data")" ] || fail "something was written into the program folder"

# No instrument: Start is pressed once, the failure shown once, and the dialog
# closes. (The record of this minute goes first: its name would be asked about.)
rm -f "$records"/data/*.bin
usb_sim=""
third=$(run getdata exit)
echo "$third"
[ "$(grep -c '^message: ' <<<"$third")" -eq 1 ] || fail "expected one message, got: $third"
grep -qF "message: 设备打不开，请检查USB连线是否正常，重新接入设备！" <<<"$third" || fail "not the open failure: $third"

# No HOME: the program says once each what it will not keep, settings and
# records, and why, and runs.
user_home=""
run report exit >/dev/null
for lost in "settings" "received and saved records"; do
  said=$(grep -cxF "Oscarta: the program folder $D/ cannot be written and HOME is not set: $lost will not be kept." \
    "$work/stderr" || true)
  [ "$said" -eq 1 ] || { cat "$work/stderr" >&2; fail "said $said times that $lost will not be kept"; }
done

# Uninstall by the manifest as the README says: no file or link of the program is left.
install_to "$work/again with blanks"
xargs -d '\n' rm -- <"$manifest"
left=$(find "$work/again with blanks" ! -type d)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"
[ "$(manifest_state)" = "$users_manifest" ] || fail "the build's install_manifest.txt was rewritten"
echo "installed, moved, read-only: all well"
