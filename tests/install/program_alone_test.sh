#!/usr/bin/env bash
# The program alone (OSCARTA_BUILD_TESTS=OFF, as tools/run.sh builds it)
# configures where none of the tests' packages is: GoogleTest, Google
# Benchmark and umockdev are hidden in a mount namespace of the test's own,
# which needs root that may mount. With the tests on, the same configure fails
# for want of them, which shows they were hidden.
# Usage: program_alone_test.sh SOURCE_DIR
set -euo pipefail
src=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root, to hide the tests' packages in a mount namespace"; exit 77; }
why=$(unshare -m --propagation private true 2>&1) || { echo "no mount namespace of the test's own here: $why"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/program-alone-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
arch=$(gcc -print-multiarch)
hidden=()
for d in /usr/include/{gtest,gmock,benchmark,umockdev-1.0} /usr/src/googletest \
         "/usr/lib/$arch/cmake/"{GTest,benchmark}; do
  [ ! -d "$d" ] || hidden+=("$d")
done
for f in "/usr/lib/$arch/pkgconfig/"{gtest,gtest_main,gmock,gmock_main,benchmark,umockdev-1.0}.pc \
         "/usr/lib/$arch/"lib{gtest,gtest_main,gmock,gmock_main,benchmark,benchmark_main,umockdev}.{a,so}; do
  [ ! -e "$f" ] || hidden+=("$f")
done
# hidden_configure ON|OFF: cmake's configure of the source with those hidden.
hidden_configure() {
  unshare -m --propagation private bash -c '
    for p in "${@:3}"; do
      if [ -d "$p" ]; then mount -t tmpfs none "$p"; else mount --bind /dev/null "$p"; fi
    done
    exec cmake -S "$1" -B "$2" -G Ninja -DOSCARTA_BUILD_TESTS="$0"' "$1" "$src" "$work/build-$1" "${hidden[@]}"
}
if ! hidden_configure OFF >"$work/off.log" 2>&1; then
  echo "FAIL: the program alone does not configure without the tests' packages:"
  grep -A4 -m3 "Error" "$work/off.log" || tail -n 20 "$work/off.log"
  exit 1
fi
if hidden_configure ON >"$work/on.log" 2>&1; then
  echo "FAIL: with the tests on, the configure found what was to be hidden"
  exit 1
fi
echo "The program alone configures without GoogleTest, Google Benchmark and umockdev."
