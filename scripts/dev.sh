#!/usr/bin/env bash
# Installs what this machine lacks for the command at hand, builds, and runs the window or tests.
#   scripts/dev.sh run    build the window alone, optimised, and start it
#   scripts/dev.sh check  check the formatting, build with warnings as errors and run the native
#                         tests but those that wait out a time limit: the quick check to run often
#   scripts/dev.sh test [PHASE]
#                         everything, or one phase of it on its own: native (the check), sanitizers
#                         (the core tests with ASan and UBSan), threads (the threaded parts' tests
#                         with ThreadSanitizer), tidy (clang-tidy over every library and
#                         program, clean), fuzzing (each fuzz target for
#                         KESTRAVA_FUZZ_SECONDS, 30), windows (the Windows build's tests, window and
#                         installer under Wine), package (the Debian package and its checks)
#   scripts/dev.sh bench  build optimised and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and showing the window needs, and no more.
run_packages=(cmake ninja-build g++ qt6-base-dev qt6-translations-l10n fonts-wqy-microhei
  libcups2-dev)
# The native build with its tests and tools.
check_packages=("${run_packages[@]}" libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-format libcli11-dev libfreetype-dev libpng-dev cups-daemon cups-client cups python3 gettext
  po4a locales libc-l10n lld libboost-dev nlohmann-json3-dev chromium)
# Everything the test command runs: sanitizers, Windows under Wine, packaging. The sanitizers'
# runtime is the installed clang's own, added once clang is there.
test_packages=("${check_packages[@]}" clang clang-tidy g++-mingw-w64-x86-64-posix wine wine64 xvfb xdotool
  xclip nsis wixl msitools osslsigncode openssl fonts-wine lintian appstream desktop-file-utils
  dpkg-dev file man-db)
bench_packages=(cmake ninja-build g++ libcups2-dev libbenchmark-dev libcli11-dev libfreetype-dev
  libpng-dev gettext po4a libboost-dev nlohmann-json3-dev)

install_missing() {
  local missing=() package
  for package in "$@"; do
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

# Runs each fuzz target for a bounded time from its seeds and committed crashes, all at once; new
# inputs go to a scratch folder, a crash's input to build/fuzz-artifacts/ (commit it under
# fuzz/regressions/).
fuzz_bounded() {
  local seconds=${KESTRAVA_FUZZ_SECONDS:-30} target inputs failed=0
  local targets=(line_encoder spacing stream listener_job agent_request) scratch=()
  mkdir -p build/fuzz-artifacts
  echo "Fuzzing ${targets[*]} for ${seconds}s, side by side"
  for target in "${targets[@]}"; do
    scratch+=("$(mktemp -d)")
    inputs=("fuzz/corpus/$target")
    [[ -d "fuzz/regressions/$target" ]] && inputs+=("fuzz/regressions/$target")
    build/asan/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz-artifacts/$target-" "${scratch[-1]}" "${inputs[@]}" \
      >"build/fuzz-artifacts/$target.log" 2>&1 &
  done
  for target in "${targets[@]}"; do
    if ! wait -n; then failed=1; fi
  done
  rm -rf "${scratch[@]}"
  for target in "${targets[@]}"; do
    if grep -q '^Done' "build/fuzz-artifacts/$target.log"; then
      echo "$target: $(grep -E '^stat::number_of_executed_units' "build/fuzz-artifacts/$target.log")"
    else
      tail -n 40 "build/fuzz-artifacts/$target.log"
      failed=1
    fi
  done
  return "$failed"
}

check_format() {
  local files
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
  clang-format --dry-run --Werror "${files[@]}"
  echo "Formatting: ${#files[@]} files match .clang-format"
}

# Says how long the test command has run, so that a slow phase shows in the log.
phase() { echo "== ${SECONDS}s: $*"; }

# Checks the formatting, builds and runs the native tests: with `check`, all but the slow ones.
native_check() {
  check_format
  cmake --preset ci >/dev/null
  cmake --build --preset ci
  QT_QPA_PLATFORM=offscreen ctest --preset "$1"
  # A test program runs as a few ctest tests, each a share of its tests, so a skip would not show.
  local skipped
  skipped=$(grep -hE '^\[  SKIPPED \] .* \([0-9]+ ms\)$' build/ci/Testing/Temporary/LastTest.log |
    sort -u || true)
  echo "Skipped: ${skipped:-none}"
}

# Builds only the native programs that a later phase compares with or runs beside its own.
native_helpers() {
  cmake --preset ci >/dev/null
  cmake --build --preset ci --target kestrava-print kestrava-preview kestrava_test_cups_server \
    kestrava_test_compare_pictures
}

# The package of the installed clang's sanitizer runtime, whatever its release.
sanitizer_runtime_package() {
  local major
  major=$(clang -dumpversion | cut -d. -f1)
  echo "libclang-rt-$major-dev"
}

phase_native() {
  phase "native build and tests"
  native_check ci
}

phase_sanitizers() {
  phase "sanitizers"
  install_missing "$(sanitizer_runtime_package)"
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan
}

phase_threads() {
  phase "ThreadSanitizer"
  install_missing "$(sanitizer_runtime_package)"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  ctest --preset tsan
}

# Holds every library's and program's sources to .clang-tidy, with the native build's flags: each
# source this platform builds, the tests, benchmarks and fuzz targets apart.
phase_tidy() {
  phase "clang-tidy"
  cmake --preset ci >/dev/null
  # A copy of the build's list of compilations, which another phase may configure meanwhile.
  mkdir -p build/tidy
  cp build/ci/compile_commands.json build/tidy/
  local sources
  mapfile -t sources < <(python3 - <<'PY'
import json, os, re
root = os.path.realpath(".")
seen = set()
for entry in json.load(open("build/tidy/compile_commands.json")):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.startswith((os.pardir, "build/", "tests/", "bench/", "fuzz/")) or path in seen:
        continue
    seen.add(path)
    # run-clang-tidy takes patterns: each source is matched as it stands.
    print("^" + re.escape(entry["file"]) + "$")
PY
  )
  if [ ${#sources[@]} -eq 0 ]; then
    echo "clang-tidy: the build lists none of the sources" >&2
    return 1
  fi
  run-clang-tidy -quiet -p build/tidy -j "$(nproc)" "${sources[@]}" >build/tidy/clang-tidy.log 2>&1 ||
    {
      sed 's/\x1b\[[0-9;]*m//g' build/tidy/clang-tidy.log | grep -E 'error:|warning:' | sort -u
      echo "clang-tidy found the above; all it said is in build/tidy/clang-tidy.log" >&2
      return 1
    }
  echo "clang-tidy: ${#sources[@]} sources clean"
}

phase_fuzzing() {
  phase "fuzzing"
  install_missing "$(sanitizer_runtime_package)"
  cmake --preset asan >/dev/null
  cmake --build --preset asan --target line_encoder_fuzz spacing_fuzz stream_fuzz listener_job_fuzz \
    agent_request_fuzz
  fuzz_bounded
}

phase_windows() {
  phase "Windows"
  native_helpers
  # The packages are signed as a publisher signs them, with a throw-away certificate authority's
  # code-signing certificate made for this run, so that every signature can be checked.
  tests/wine/make_test_certificate.sh build/signing-test
  cmake --preset windows -DKESTRAVA_SIGNING_PFX="$PWD/build/signing-test/publisher.pfx" \
    -DKESTRAVA_SIGNING_PASSWORD_FILE="$PWD/build/signing-test/password" >/dev/null
  cmake --build --preset windows
  tests/wine/run_tests.sh build/windows build/ci
  cmake --build --preset windows --target package
  tests/wine/check_packages.sh build/windows
  tests/wine/check_signing.sh build/windows build/signing-test
  tests/wine/window_e2e.sh build/windows build/ci/kestrava-print
  tests/wine/installers_e2e.sh build/windows build/signing-test/ca.pem
}

phase_package() {
  phase "Debian package"
  native_helpers
  cmake --preset release >/dev/null
  cmake --build --preset release --target package
  tests/package/check_deb.sh \
    "$(ls "build/release/kestrava_"*"_$(dpkg --print-architecture).deb")" build/ci/kestrava-print
}

case "${1:-}" in
  run)
    install_missing "${run_packages[@]}"
    cmake --preset window >/dev/null
    cmake --build --preset window
    exec build/window/kestrava
    ;;
  check)
    install_missing "${check_packages[@]}"
    native_check check
    ;;
  test)
    install_missing "${test_packages[@]}"
    # The test command starts or maps every fixture, so a test that lacks one fails here.
    export KESTRAVA_REQUIRE_FIXTURES=1
    case "${2:-all}" in
      all)
        phase_native
        # clang-tidy reads the native build's sources while the other phases build, test and
        # fuzz: at the lowest priority it takes the time their tests leave idle.
        nice -n 19 "$PWD/scripts/dev.sh" test tidy >build/tidy.log 2>&1 &
        tidy=$!
        phase_sanitizers
        phase_threads
        phase_fuzzing
        phase_windows
        phase_package
        phase "waiting for clang-tidy"
        tidy_status=0
        wait "$tidy" || tidy_status=$?
        cat build/tidy.log
        [ "$tidy_status" -eq 0 ] || exit "$tidy_status"
        ;;
      native | sanitizers | threads | tidy | fuzzing | windows | package) "phase_$2" ;;
      *)
        echo "usage: scripts/dev.sh test [native|sanitizers|threads|tidy|fuzzing|windows|package]" >&2
        exit 2
        ;;
    esac
    phase "done"
    ;;
  bench)
    install_missing "${bench_packages[@]}"
    cmake --preset bench >/dev/null
    cmake --build --preset bench
    build/bench/bench/kestrava_bench
    ;;
  *)
    echo "usage: scripts/dev.sh run|check|test [PHASE]|bench" >&2
    exit 2
    ;;
esac
