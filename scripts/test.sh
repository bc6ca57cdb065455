#!/usr/bin/env bash
# Sets up what is missing, builds the game for Linux and Windows, and runs
# every test: the unit and loopback tests (CTest) of both builds, the
# Windows ones under wine, the same suites under the sanitizers, the release
# packages, the screen check, the end-to-end runs of the real game under
# Xvfb and wine, and the fuzzers for a bounded time. Ends with one line
# "total: N passed, M failed".
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=$(nproc 2>/dev/null || echo 2)

"$here/scripts/setup.sh" || { echo "total: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
step() { # step NAME COMMAND... : one pass or one failure
  echo "=== $1"
  local name="$1" start=$SECONDS
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED STEP: $*"; fi
  echo "--- $name: $((SECONDS - start)) s"
}

build="$here/build"
winbuild="$here/build-windows"
# Both builds treat every compiler warning as an error.
step "Linux build" bash -c "cmake -S '$here' -B '$build' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYDVAL_WERROR=ON >/dev/null &&
  cmake --build '$build' -j $jobs"
# The Windows build runs its test programs under wine (scripts/wine-run.sh).
step "Windows build" bash -c "cmake -S '$here' -B '$winbuild' -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE='$here/cmake/mingw-w64.cmake' \
  -DCMAKE_CROSSCOMPILING_EMULATOR='$here/scripts/wine-run.sh' -DRYDVAL_WERROR=ON >/dev/null && cmake --build '$winbuild' -j $jobs --target rydval"
step "Windows test build" cmake --build "$winbuild" -j "$jobs"

# The same suites built with AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first fault, so a memory error or undefined behaviour in
# any unit, loopback or session test fails the run.
asan="$here/build-asan"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"
step "Sanitizer build" bash -c "cmake -S '$here' -B '$asan' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRYDVAL_BENCH=OFF -DCMAKE_C_FLAGS='$sanitizers' -DCMAKE_CXX_FLAGS='$sanitizers' >/dev/null &&
  cmake --build '$asan' -j $jobs"

# Unit, loopback and fuzz-regression tests; every test CTest runs counts.
ctest_suite() { # ctest_suite TITLE BUILD_DIR
  echo "=== $1"
  local log summary total bad start=$SECONDS
  log=$(mktemp)
  ctest --test-dir "$2" -j "$jobs" --output-on-failure 2>&1 | tee "$log"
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
  echo "--- $1: $((SECONDS - start)) s"
}
ctest_suite "CTest" "$build"
ctest_suite "CTest under the sanitizers" "$asan"
# The same suites built for Windows, under wine in the build's own prefix,
# set up once before the parallel runs. Its wine server is kept running for
# the whole suite: left to itself it quits a moment after the last program
# ends, and a test started in that moment can fail to reach it and end at once
# with no output at all. The prefix is booted after the server starts, so
# wine's own services run from here with their output to /dev/null: started
# by a test instead, they would hold that test's output open and CTest would
# wait for them until the test's time-out.
mkdir -p "$winbuild/wineprefix"
WINEPREFIX="$winbuild/wineprefix" wineserver -p >/dev/null 2>&1
"$here/scripts/wine-run.sh" wineboot -i >/dev/null 2>&1
ctest_suite "CTest, Windows build under wine" "$winbuild"
WINEPREFIX="$winbuild/wineprefix" wineserver -k 2>/dev/null

# Release packages for players, started by package_e2e below.
step "release packages" bash "$here/scripts/package.sh"

# Every screen in fixed states against its reference image.
step "screen check" timeout 600 bash "$here/tests/screens/check.sh" "$build/tests/screen_check"

# End-to-end runs of the real game.
export E2E_SHOTS="${E2E_SHOTS:-$build/screenshots}"
for script in "$here"/tests/e2e/*_e2e.sh; do
  name=$(basename "$script" .sh)
  case "$name" in
    windows_e2e) step "$name" timeout 600 bash "$script" "$winbuild/rydval.exe" ;;
    windows_resources_e2e)
      step "$name" timeout 300 bash "$script" "$winbuild/rydval.exe" "$winbuild/generated/rydval.ico" "$build/make_icon" ;;
    folders_e2e | no_opengl_e2e) step "$name" timeout 900 bash "$script" "$build/rydval" "$winbuild/rydval.exe" ;;
    package_e2e) step "$name" timeout 900 bash "$script" "$here/dist" ;;
    windows_lan_e2e | hidpi_e2e) step "$name" timeout 900 bash "$script" "$build/rydval" "$winbuild/rydval.exe" ;;
    server_e2e) step "$name" timeout 600 bash "$script" "$build/rydval" "$build/rydval-server" "$winbuild/rydval-server.exe" ;;
    *) step "$name" timeout 900 bash "$script" "$build/rydval" ;;
  esac
done

# Fuzzers, each for a bounded time.
if [ -x "$here/scripts/fuzz.sh" ]; then
  step "fuzzing" "$here/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
fi

echo "total: $passed passed, $failed failed"
[ "$failed" = 0 ]
