#!/usr/bin/env bash
# Sets up what is missing, builds the game for Linux and Windows, and runs
# every test: the unit and loopback tests (CTest), the screen check, the
# end-to-end runs of the real game under Xvfb, the Windows build under
# wine, and the fuzzers for a bounded time. Ends with one line
# "total: N passed, M failed".
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=$(nproc 2>/dev/null || echo 2)

"$here/scripts/setup.sh" || { echo "total: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
step() { # step NAME COMMAND... : one pass or one failure
  echo "=== $1"
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED STEP: $*"; fi
}

build="$here/build"
winbuild="$here/build-windows"
step "Linux build" bash -c "cmake -S '$here' -B '$build' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build '$build' -j $jobs"
step "Windows build" bash -c "cmake -S '$here' -B '$winbuild' -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE='$here/cmake/mingw-w64.cmake' >/dev/null && cmake --build '$winbuild' -j $jobs --target rydval"

# Unit, loopback and fuzz-regression tests.
echo "=== CTest"
log=$(mktemp)
ctest --test-dir "$build" -j "$jobs" --output-on-failure 2>&1 | tee "$log"
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
if [ -n "$summary" ]; then
  total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  failed=$((failed + 1))
fi
rm -f "$log"

# Every screen in fixed states against its reference image.
step "screen check" timeout 600 bash "$here/tests/screens/check.sh" "$build/tests/screen_check"

# End-to-end runs of the real game.
export E2E_SHOTS="${E2E_SHOTS:-$build/screenshots}"
for script in "$here"/tests/e2e/*_e2e.sh; do
  name=$(basename "$script" .sh)
  case "$name" in
    windows_e2e) step "$name" timeout 600 bash "$script" "$winbuild/rydval.exe" ;;
    windows_lan_e2e) step "$name" timeout 900 bash "$script" "$build/rydval" "$winbuild/rydval.exe" ;;
    *) step "$name" timeout 900 bash "$script" "$build/rydval" ;;
  esac
done

# Fuzzers, each for a bounded time.
if [ -x "$here/scripts/fuzz.sh" ]; then
  step "fuzzing" "$here/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
fi

echo "total: $passed passed, $failed failed"
[ "$failed" = 0 ]
