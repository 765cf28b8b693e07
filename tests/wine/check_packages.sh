#!/usr/bin/env bash
# Checks the Windows packages' files: both programs and the installer carry a version resource
# and the programs the icon; the packaged programs are stripped, their symbols kept beside the
# build instead.
#   tests/wine/check_packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=x86_64-w64-mingw32-objdump

fail() {
  echo "check_packages: $*" >&2
  exit 1
}

# Tells whether a PE file's resources hold a top-level entry of the given type (3 icon, 16 version).
# The listing is read whole first: grep -q leaving a pipe early would fail it under pipefail.
has_resource() {
  local resources
  resources=$("$objdump" -p "$1" | sed -n '/The .rsrc Resource Directory section/,$p')
  grep -qiE "^[0-9a-f]{3}   Entry: ID: 0x0*$2," <<<"$resources"
}

installer=$(ls "$build"/kestrava-*-win64.exe | head -n 1)
for file in "$build/kestrava.exe" "$build/kestrava-print.exe" "$installer"; do
  has_resource "$file" 10 || fail "$(basename "$file") has no version resource"
done
for file in "$build/kestrava.exe" "$build/kestrava-print.exe"; do
  has_resource "$file" 3 || fail "$(basename "$file") has no icon"
  [ -s "$file.debug" ] || fail "$(basename "$file") has no symbols kept beside it"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$(ls "$build"/kestrava-*-win64.zip | head -n 1)" "$unpacked"
for program in kestrava.exe kestrava-print.exe; do
  packaged=$(find "$unpacked" -name "$program")
  [ -n "$packaged" ] || fail "the zip holds no $program"
  sections=$("$objdump" -h "$packaged")
  if grep -q '\.debug' <<<"$sections"; then fail "the zip's $program is not stripped"; fi
  symbols=$("$objdump" -t "$packaged" 2>/dev/null | grep -c '^\[' || true)
  [ "$symbols" -eq 0 ] || fail "the zip's $program keeps $symbols symbols"
done
echo "packages: version resources and icons in both programs and the installer; stripped programs"
# The installer describes itself in Simplified Chinese as well as in English.
python3 - "$build"/kestrava-*-win64.exe <<'PYTHON' || fail "the installer's version information has no Chinese description"
import sys
sys.exit(0 if "Kestrava 安装程序".encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)
PYTHON
echo "packages: the installer's version information is in English and Simplified Chinese"
