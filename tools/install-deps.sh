#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need, and
# with --tests also those the tests and benchmarks need.
# Usage: install-deps.sh [--tests]
set -euo pipefail
tests=0
case ${1:-} in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
# The compiler, CMake, Qt, libusb, libxlsxwriter, libcups, and the fonts for
# the Chinese texts.
PKGS=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgl-dev
      libusb-1.0-0-dev libxlsxwriter-dev libcups2-dev
      fonts-wqy-microhei)
# The tests: GoogleTest, Google Benchmark, umockdev, lrzsz's sender, PDF and
# workbook readers (LibreOffice reads the exported workbook back as a
# spreadsheet user's would), and a print scheduler with its filters, which
# the tests run privately (tools/private-cups.sh).
TEST_PKGS=(libgtest-dev libgmock-dev libbenchmark-dev
           umockdev libumockdev-dev libumockdev0
           lrzsz unzip poppler-utils libreoffice-calc-nogui desktop-file-utils
           cups cups-client ghostscript
           locales)
# The private schedulers' queues use cups-pdf's PPD. Only that file is taken
# from the package, kept here: installing the package would add a "PDF" queue
# to the machine's own scheduler, and make it the default printer.
PPD=/usr/local/share/oscarta-tests/CUPS-PDF_opt.ppd
[ "$tests" -eq 0 ] || PKGS+=("${TEST_PKGS[@]}")

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_locale=0 need_ppd=0
if [ "$tests" -eq 1 ]; then
  # A locale that writes a decimal comma, for the tests of a user who has one;
  # a fresh system has none.
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || need_locale=1
  [ -s "$PPD" ] || need_ppd=1
fi
[ ${#missing[@]} -gt 0 ] || [ "$need_locale" -eq 1 ] || [ "$need_ppd" -eq 1 ] || exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Installing needs root, and there is no sudo here. As root, run:" >&2
    if [ ${#missing[@]} -gt 0 ]; then
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    fi
    if [ "$need_locale" -eq 1 ]; then
      echo "  echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen && locale-gen" >&2
    fi
    if [ "$need_ppd" -eq 1 ]; then
      echo "  cd \"\$(mktemp -d)\" && apt-get download printer-driver-cups-pdf &&" \
        "dpkg-deb --fsys-tarfile printer-driver-cups-pdf_*.deb |" \
        "tar -xO ./usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd | install -D -m 644 /dev/stdin $PPD" >&2
    fi
    exit 1
  fi
  SUDO=(sudo)
fi
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  updated=1
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$need_locale" -eq 1 ]; then
  echo "Generating the de_DE.UTF-8 locale"
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
    echo 'de_DE.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen
fi
if [ "$need_ppd" -eq 1 ]; then
  echo "Fetching cups-pdf's PPD into $PPD"
  fetch=$(mktemp -d)
  trap 'rm -rf -- "$fetch"' EXIT
  # apt's download user must be able to write there.
  chmod 755 "$fetch"
  [ "$(id -u)" -ne 0 ] || chown _apt "$fetch" 2>/dev/null || true
  (cd "$fetch" && apt-get download -qq printer-driver-cups-pdf 2>/dev/null) || {
    [ "$updated" -eq 1 ] || "${SUDO[@]}" apt-get update -qq
    (cd "$fetch" && apt-get download -qq printer-driver-cups-pdf)
  }
  dpkg-deb --fsys-tarfile "$fetch"/printer-driver-cups-pdf_*.deb |
    tar -xO ./usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$fetch/CUPS-PDF_opt.ppd"
  [ -s "$fetch/CUPS-PDF_opt.ppd" ] || { echo "cups-pdf's package holds no CUPS-PDF_opt.ppd" >&2; exit 1; }
  "${SUDO[@]}" install -D -m 644 "$fetch/CUPS-PDF_opt.ppd" "$PPD"
fi
