#!/usr/bin/env bash
# Installs what building and running the program need, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# The tests are not built here: a first build leaves them out, which needs
# none of their packages; a folder tools/test.sh has set up keeps them.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DOSCARTA_BUILD_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
cmake --build build --target oscarta
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. The program is built at build/bin/oscarta."
  echo "Start it on a virtual display (packages xvfb, xauth) with:  xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/oscarta"
  echo "or from a desktop session (DISPLAY set) with:  build/bin/oscarta"
  exit 2
fi
exec build/bin/oscarta "$@"
