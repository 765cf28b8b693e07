#!/usr/bin/env bash
# Installs what this machine lacks, builds, and runs the tool or its tests.
#   scripts/dev.sh run    build optimised and start the window
#   scripts/dev.sh test   build with warnings as errors and run every test; build the core tests and
#                         fuzz targets with sanitizers and run them, each fuzz target for
#                         KESTRAVA_FUZZ_SECONDS (60); cross-build the core for Windows, run its
#                         tests under Wine and pack the Windows tool's zip; check the formatting
#   scripts/dev.sh bench  build optimised and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  googletest clang-format qt6-base-dev fonts-wqy-microhei g++-mingw-w64-x86-64-posix wine wine64
  python3 libcli11-dev libfreetype-dev libpng-dev libcups2-dev cups-daemon cups-client xvfb
  xdotool xclip nsis fonts-wine)

install_missing() {
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# Runs each fuzz target for a bounded time from its seeds and committed crashes; new inputs go to
# a scratch folder, a crash's input to build/fuzz-artifacts/ (commit it under fuzz/regressions/).
fuzz_bounded() {
  local seconds=${KESTRAVA_FUZZ_SECONDS:-60} target scratch
  mkdir -p build/fuzz-artifacts
  for target in line_encoder spacing stream; do
    scratch=$(mktemp -d)
    echo "Fuzzing $target for ${seconds}s"
    if ! build/asan/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz-artifacts/$target-" "$scratch" "fuzz/corpus/$target" \
      "fuzz/regressions/$target" >"build/fuzz-artifacts/$target.log" 2>&1; then
      tail -n 40 "build/fuzz-artifacts/$target.log"
      rm -rf "$scratch"
      return 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "build/fuzz-artifacts/$target.log" || true
    rm -rf "$scratch"
  done
}

check_format() {
  local files
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
  clang-format --dry-run --Werror "${files[@]}"
  echo "Formatting: ${#files[@]} files match .clang-format"
}

case "${1:-}" in
  run)
    install_missing
    cmake --preset release >/dev/null
    cmake --build --preset release
    exec build/release/kestrava
    ;;
  test)
    install_missing
    cmake --preset ci >/dev/null
    cmake --build --preset ci
    QT_QPA_PLATFORM=offscreen ctest --preset ci
    cmake --preset asan >/dev/null
    cmake --build --preset asan
    ctest --preset asan
    fuzz_bounded
    cmake --preset windows >/dev/null
    cmake --build --preset windows
    tests/wine/run_tests.sh build/windows build/ci/tests/kestrava_test_cups_server
    cmake --build --preset windows --target package
    tests/wine/window_e2e.sh build/windows build/ci/kestrava-print
    check_format
    ;;
  bench)
    install_missing
    cmake --preset release >/dev/null
    cmake --build --preset release
    build/release/bench/kestrava_bench
    ;;
  *)
    echo "usage: scripts/dev.sh run|test|bench" >&2
    exit 2
    ;;
esac
