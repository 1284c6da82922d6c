#!/usr/bin/env bash
# Builds the libFuzzer target of the record decoders with clang into build-fuzz/
# (or $BUILD_DIR) and runs it for ${FUZZ_SECONDS:-60} seconds. New inputs it finds
# go to fuzz-corpus/ (or $FUZZ_CORPUS), crashes to $BUILD_DIR/artifacts/.
# Extra arguments go to the fuzzer (for example -jobs=4 -workers=4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
corpus="${FUZZ_CORPUS:-$root/fuzz-corpus}"
seconds="${FUZZ_SECONDS:-60}"

"$root/scripts/install-deps.sh" --fuzz

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUNO_FUZZ=ON -DZUNO_BUILD_TESTS=OFF -DZUNO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_records -j "${JOBS:-$(nproc)}"

mkdir -p "$corpus" "$build/artifacts"
# The first folder takes what the fuzzer finds; the committed seeds are only read.
exec "$build/fuzz/fuzz_records" "$corpus" "$root/fuzz/corpus" \
  -dict="$root/fuzz/records.dict" \
  -max_total_time="$seconds" \
  -artifact_prefix="$build/artifacts/" \
  -print_final_stats=1 \
  "$@"
