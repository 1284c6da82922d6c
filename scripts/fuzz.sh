#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $BUILD_DIR) and runs each for
# ${FUZZ_SECONDS:-60} seconds:
#   fuzz_records       the record decoders, permission values and resolution
#   fuzz_ready_patch   the ready-snapshot patcher fed with events
#   fuzz_deep_link     the deep-link parser
#   fuzz_markup        the message markup parser
#   fuzz_ready_frame   the "Ready" frame parsed in parts, against the whole parse
#   fuzz_socket_event  an event's fields read from its bytes, against the object
# `scripts/fuzz.sh fuzz_records [libFuzzer options]` runs one. The committed seeds
# (fuzz/corpus/<name>) are only read; new inputs go to fuzz-corpus/<target>/ (or
# $FUZZ_CORPUS/<target>), crashes to $BUILD_DIR/artifacts/. The build's tests
# replay the committed seeds (ctest -L fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
corpus_root="${FUZZ_CORPUS:-$root/fuzz-corpus}"
seconds="${FUZZ_SECONDS:-60}"

targets=(fuzz_records fuzz_ready_patch fuzz_deep_link fuzz_markup fuzz_ready_frame fuzz_socket_event)
if [ $# -ge 1 ] && [[ "$1" == fuzz_* ]]; then
  targets=("$1")
  shift
fi

"$root/scripts/install-deps.sh" --fuzz

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUNO_FUZZ=ON -DZUNO_BUILD_TESTS=OFF -DZUNO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "${JOBS:-$(nproc)}"

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  short="${t#fuzz_}"
  seeds="$root/fuzz/corpus/$short"
  dict="$root/fuzz/$short.dict"
  [ -f "$dict" ] || dict=""
  mkdir -p "$corpus_root/$t"
  echo "== $t for ${seconds}s"
  # The first folder takes what the fuzzer finds; the committed seeds are only read.
  "$build/fuzz/$t" "$corpus_root/$t" "$seeds" \
    ${dict:+-dict="$dict"} \
    -max_total_time="$seconds" \
    -artifact_prefix="$build/artifacts/$t-" \
    -print_final_stats=1 \
    "$@"
done
