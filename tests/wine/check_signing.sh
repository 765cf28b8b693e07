#!/usr/bin/env bash
# Checks that signing never fails silently, with the Windows build already configured to sign:
# - a signing setting naming a file that is not there is refused when the build is configured,
#   saying which and why, before anything is built;
# - the packages made with a signing command that fails for one file (as a time-stamp server that
#   is down at that moment makes it fail) end with an error, name that file, and leave no
#   package behind: the installer, whose signature makensis asks for last, and a program, signed
#   before anything is packed, whose failure ends the package step at once.
#   tests/wine/check_signing.sh WINDOWS_BUILD SIGNING_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
signing=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work="$build/signing-checks"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "check_signing: $*" >&2
  exit 1
}

# --- At configuration --------------------------------------------------------------------------
mkdir -p "$work/a folder"
# name | setting given | its value | the other setting's value | what the refusal says is wrong
refusals=(
  "pfx-missing|KESTRAVA_SIGNING_PFX|$work/absent.pfx|$signing/password|does not exist"
  "pfx-folder|KESTRAVA_SIGNING_PFX|$work/a folder|$signing/password|is a folder, not a file"
  "password-missing|KESTRAVA_SIGNING_PASSWORD_FILE|$work/absent.password|$signing/publisher.pfx|does not exist"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name setting value other reason <<<"$row"
  if [ "$setting" = KESTRAVA_SIGNING_PFX ]; then
    settings=(-DKESTRAVA_SIGNING_PFX="$value" -DKESTRAVA_SIGNING_PASSWORD_FILE="$other")
  else
    settings=(-DKESTRAVA_SIGNING_PFX="$other" -DKESTRAVA_SIGNING_PASSWORD_FILE="$value")
  fi
  status=0
  (cd "$source_dir" && cmake --preset windows -B "$work/configure-$name" "${settings[@]}") \
    >"$work/configure-$name.log" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "$name: the configuration succeeded"
  said=$(tr -s ' \n' ' ' <"$work/configure-$name.log")
  [[ $said == *"$setting: $value $reason"* ]] || fail "$name: the refusal does not say $setting: $value $reason: $said"
  [ ! -e "$work/configure-$name/build.ninja" ] || fail "$name: the build was generated all the same"
done
echo "signing: a signing setting naming no file is refused when the build is configured, saying which"

# --- While packing -----------------------------------------------------------------------------
# A signing command that fails for one file and signs every other: osslsigncode itself, behind a
# script that stands for a time-stamp server which fails when that file's turn comes.
failing_sign_file() {
  local name=$1 pattern=$2
  cat >"$work/signer-$name" <<SIGNER
#!/bin/sh
for argument; do
  case \$argument in
    $pattern) echo "time-stamp server: connection refused" >&2; exit 1 ;;
  esac
done
exec osslsigncode "\$@"
SIGNER
  chmod +x "$work/signer-$name"
  cat >"$work/sign-$name.cmake" <<SIGN
set(OSSLSIGNCODE "$work/signer-$name")
set(PFX "$signing/publisher.pfx")
set(PASSWORD_FILE "$signing/password")
include("$source_dir/cmake/KestravaSign.cmake")
SIGN
}

# name | generator | the file the signer fails for | what must not be made | where the error is told
failures=(
  "installer|NSIS|*/kestrava-*-win64.exe|kestrava-*-win64.exe|_CPack_Packages/win64/NSIS/NSISOutput.log"
  "program|ZIP|*/kestrava-print.exe|kestrava-*-win64.zip|"
)
for row in "${failures[@]}"; do
  IFS='|' read -r name generator pattern package told <<<"$row"
  failing_sign_file "$name" "$pattern"
  status=0
  cpack --config "$build/CPackConfig.cmake" -G "$generator" -B "$work/package-$name" \
    -D CPACK_KESTRAVA_SIGN_FILE="$work/sign-$name.cmake" >"$work/package-$name.log" 2>&1 || status=$?
  said=$(cat "$work/package-$name.log")
  [ "$status" -ne 0 ] || fail "$name: the package was made though signing failed: $said"
  made=$(find "$work/package-$name" -maxdepth 1 -name "$package")
  [ -z "$made" ] || fail "$name: $made was made though signing failed"
  if [ -n "$told" ]; then
    # makensis's own words go to the log CPack names, and CPack's follow its failure.
    [[ $said == *"$work/package-$name/$told"* ]] || fail "$name: CPack does not name $told: $said"
    said=$(cat "$work/package-$name/$told")
  else
    [[ $said != *"Problem compressing"* ]] || fail "$name: the signing error is followed by another: $said"
  fi
  [[ $said == *"time-stamp server: connection refused"* ]] || fail "$name: the signing error is not told: $said"
done
echo "signing: a signature that fails, the installer's or a program's, fails the package step, tells why and makes no package"
