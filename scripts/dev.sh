#!/usr/bin/env bash
# Installs what this machine lacks, builds, and runs the tool or its tests.
#   scripts/dev.sh run    build optimised and start the window
#   scripts/dev.sh test   build with warnings as errors, run every test, check the formatting
#   scripts/dev.sh bench  build optimised and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format
  qt6-base-dev fonts-wqy-microhei)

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
