#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and a look under Xvfb need
# (LibreOffice reads the exported workbook back as a spreadsheet user's would).
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev
      libusb-1.0-0-dev libxlsxwriter-dev libcups2-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      fonts-wqy-microhei xvfb xauth unzip
      poppler-utils cups cups-client printer-driver-cups-pdf
      umockdev libumockdev-dev libumockdev0
      lrzsz
      libreoffice-calc-nogui
      desktop-file-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Installing them needs root, and there is no sudo here. As root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
