#!/usr/bin/env bash
# Builds the LAN fuzz targets (frame cutter, host reader, client reader, room
# announcement reader) with
# clang's libFuzzer, ASan and UBSan into build-fuzz/, writes their seed
# corpora, and runs each target for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Exits non-zero when a target finds a crash; the input lands in
# build-fuzz/crashes/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz"
deps="${RYDVAL_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/rydval-deps}/linux"
cxx="${FUZZ_CXX:-clang++-14}"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found" >&2
  exit 1
fi
if [ ! -f "$deps/include/raylib.h" ]; then
  echo "fuzz: raylib's headers not found under $deps; run scripts/setup.sh" >&2
  exit 1
fi

mkdir -p "$out/obj" "$out/crashes"
# raylib's headers only: the wire shares the game's types but links no raylib.
common=(-std=c++20 -g -O1 -I"$root/src" -I"$deps/include")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
libs=(-lm)

objects=()
for src in net/sockets net/platform net/protocol net/announcement texts/utf8; do
  obj="$out/obj/${src//\//_}.o"
  "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer-no-link -c "$root/src/$src.cpp" -o "$obj"
  objects+=("$obj")
done

targets=(frame_cutter host_reader client_reader room_announcement)
for target in "${targets[@]}"; do
  "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$root/fuzz/${target}_fuzz.cpp" "${objects[@]}" \
    "${libs[@]}" -o "$out/${target}_fuzz"
done

"$cxx" "${common[@]}" "${sanitize[@]}" "$root/fuzz/make_seeds.cpp" "${objects[@]}" "${libs[@]}" -o "$out/make_seeds"
for target in "${targets[@]}"; do mkdir -p "$out/seeds/$target" "$out/corpus/$target"; done
"$out/make_seeds" "$out/seeds"

for target in "${targets[@]}"; do
  max_len=20000
  if [ "$target" = frame_cutter ]; then max_len=200000; fi
  echo "fuzz: $target for ${seconds}s"
  "$out/${target}_fuzz" "$out/corpus/$target" "$out/seeds/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/crashes/${target}-" -print_final_stats=1 2>"$out/${target}.log" ||
    { tail -n 40 "$out/${target}.log" >&2; echo "fuzz: $target failed" >&2; exit 1; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/${target}.log" | sed "s/^/fuzz: $target /"
done
echo "fuzz: all targets clean"
