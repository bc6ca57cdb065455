#!/usr/bin/env bash
# Builds the fuzz targets (the LAN frame cutter, host reader, client reader
# and room announcement reader; the replay file and challenge code readers)
# with clang's libFuzzer, ASan and UBSan into
# build-fuzz/ (CMake's RYDVAL_FUZZ option over the wire library), writes
# their seed corpora, and runs each target for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Exits non-zero when a target finds a crash; the input lands in
# build-fuzz/crashes/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz"
cxx="${FUZZ_CXX:-clang++-14}"
cc="${FUZZ_CC:-clang-14}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found" >&2
  exit 1
fi
mkdir -p "$out/crashes"
# Only the wire library, the replay readers and the targets are built: they
# link no raylib, GL or X11.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DRYDVAL_FUZZ=ON -DRYDVAL_TESTS=OFF -DRYDVAL_BENCH=OFF >/dev/null
targets=(frame_cutter host_reader client_reader room_announcement replay_reader challenge_code)
cmake --build "$out" -j 2 --target make_seeds "${targets[@]/%/_fuzz}"
out_bin="$out/fuzz"

for target in "${targets[@]}"; do mkdir -p "$out/seeds/$target" "$out/corpus/$target"; done
"$out_bin/make_seeds" "$out/seeds"

for target in "${targets[@]}"; do
  max_len=20000
  if [ "$target" = frame_cutter ]; then max_len=200000; fi
  echo "fuzz: $target for ${seconds}s"
  "$out_bin/${target}_fuzz" "$out/corpus/$target" "$out/seeds/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/crashes/${target}-" -print_final_stats=1 2>"$out/${target}.log" ||
    { tail -n 40 "$out/${target}.log" >&2; echo "fuzz: $target failed" >&2; exit 1; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/${target}.log" | sed "s/^/fuzz: $target /"
done
echo "fuzz: all targets clean"
