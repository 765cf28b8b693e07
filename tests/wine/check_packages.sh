#!/usr/bin/env bash
# Checks the Windows packages' files: the three programs and the installer carry a version resource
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
for file in "$build/kestrava.exe" "$build/kestrava-print.exe" "$build/kestrava-preview.exe" \
  "$installer"; do
  has_resource "$file" 10 || fail "$(basename "$file") has no version resource"
done
for file in "$build/kestrava.exe" "$build/kestrava-print.exe" "$build/kestrava-preview.exe"; do
  has_resource "$file" 3 || fail "$(basename "$file") has no icon"
  [ -s "$file.debug" ] || fail "$(basename "$file") has no symbols kept beside it"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$(ls "$build"/kestrava-*-win64.zip | head -n 1)" "$unpacked"
for program in kestrava.exe kestrava-print.exe kestrava-preview.exe; do
  packaged=$(find "$unpacked" -name "$program")
  [ -n "$packaged" ] || fail "the zip holds no $program"
  sections=$("$objdump" -h "$packaged")
  if grep -q '\.debug' <<<"$sections"; then fail "the zip's $program is not stripped"; fi
  symbols=$("$objdump" -t "$packaged" 2>/dev/null | grep -c '^\[' || true)
  [ "$symbols" -eq 0 ] || fail "the zip's $program keeps $symbols symbols"
done
echo "packages: version resources and icons in the three programs and the installer; stripped programs"
# The installer describes itself in Simplified Chinese as well as in English, as what it is: the
# uninstaller it writes is made from it and carries the same words.
python3 - "$installer" <<'PYTHON' || fail "the installer's version information does not describe it truly"
import sys
data = open(sys.argv[1], "rb").read()
for words in ("Kestrava setup: installs and removes Kestrava", "Kestrava 安装与卸载程序"):
    if words.encode("utf-16-le") not in data:
        sys.exit(1)
PYTHON
echo "packages: the installer's version information is in English and Simplified Chinese"
# Every Windows file names who holds its copyright.
python3 - "$installer" "$build/kestrava.exe" "$build/kestrava-print.exe" \
  "$build/kestrava-preview.exe" <<'PYTHON' || fail "a Windows file has no copyright line"
import sys
for path in sys.argv[1:]:
    if "Copyright (C) 2026 Kestrava developers".encode("utf-16-le") not in open(path, "rb").read():
        sys.exit(f"{path} names no copyright")
PYTHON
echo "packages: the programs and the installer name who holds their copyright"

# The oldest Windows they run on is Windows 7 SP1: the programs say so in their headers, import no
# call that Windows 7 lacks without its updates, and kestrava-print.exe, like the window, carries a
# manifest naming the Windows versions it knows and that it takes long paths.
for program in "$build/kestrava.exe" "$build/kestrava-print.exe" "$build/kestrava-preview.exe"; do
  headers=$("$objdump" -p "$program")
  grep -qE '^MajorSubsystemVersion\s+6$' <<<"$headers" &&
    grep -qE '^MinorSubsystemVersion\s+1$' <<<"$headers" ||
    fail "$(basename "$program") does not say it runs on Windows 7 (subsystem 6.1)"
  if grep -qE 'SetDefaultDllDirectories|AddDllDirectory' <<<"$headers"; then
    fail "$(basename "$program") imports a call Windows 7 may lack"
  fi
  has_resource "$program" 18 || fail "$(basename "$program") has no manifest"
  python3 - "$program" <<'PYTHON' || fail "$(basename "$program")'s manifest lacks Windows 7 or long paths"
import sys
data = open(sys.argv[1], "rb").read()
for part in (b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", b"longPathAware"):
    if part not in data:
        sys.exit(1)
PYTHON
done
echo "packages: the three programs run from Windows 7 SP1 on, with a manifest of long paths"
