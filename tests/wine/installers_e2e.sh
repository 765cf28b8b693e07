#!/usr/bin/env bash
# The Windows packages as a shop chain's IT deploys them, silently, reading exit statuses, under
# Wine in a private prefix made for this run:
# - the NSIS installer: a program in use, a folder that cannot be used, the quiet uninstall
#   command that waits, the entry in Settings > Apps;
# - the version information of the programs, the installer and its uninstaller, in English and
#   Chinese, read through version_probe.exe as Windows reads it;
# - what IT tools read in the MSI: the programs' versions in its File table, INSTALLDIR and
#   ADDTOPATH among its secure properties; and the support link of both packages' entries;
# - the MSI through msiexec: the same files as the NSIS installer, the programs run, a newer
#   version replaces the older in place, in the folder and with the PATH choice the first was
#   given (a folder of spaces and Chinese too), removal leaves nothing, a folder that cannot be
#   made fails with Windows Installer's own status, and one under a file at once;
# - one Kestrava per machine: the MSI refuses where the NSIS installer put Kestrava, with 1603 and
#   the reason in its log, and the NSIS installer takes over where the MSI put it;
# - every file the packages ship is signed by the certificate authority the build was signed with.
# Every command's whole exit status is read through command_probe.exe, as a deployment tool reads
# it: Wine's own exit status keeps only its low eight bits.
#   tests/wine/installers_e2e.sh WINDOWS_BUILD CA_CERTIFICATE
set -euo pipefail
build=$(cd "$1" && pwd)
ca=$(realpath "$2")
work="$build/installers-e2e"
rm -rf "$work"
mkdir -p "$work"

# Wine reads the command lines, and writes what the registry holds, in the locale's character set.
export LC_ALL=C.UTF-8
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop() {
  [ -z "${writer:-}" ] || kill "$writer" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
}
trap stop EXIT

fail() {
  echo "installers_e2e: $*" >&2
  exit 1
}

# Waits up to 10 s for a command to succeed.
await() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

windows_path() { echo "Z:${1//\//\\}"; }

# Runs a Windows command line as a deployment tool does and prints its whole exit status; with
# a number of seconds first, nothing when it has not ended by then.
status_of() {
  local bound=()
  [ $# -eq 1 ] || { bound=(timeout "$1"); shift; }
  printf '%s' "$1" >"$work/command.txt"
  { "${bound[@]}" wine "$build/tests/command_probe.exe" "$(windows_path "$work/command.txt")" || true; } \
    2>/dev/null | tr -d '\r' | sed -n 's/^status //p'
}

# Prints what reg query says. reg.exe writes into a pipe in the OEM code page, which in a Chinese
# locale (936) holds the Chinese in folder names, where C.UTF-8's (437) has question marks.
reg_query() { LC_ALL=zh_CN.UTF-8 wine reg query "$@" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r'; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Prints the value NAME of the NSIS installer's entry in Settings > Apps, with its type.
entry() {
  reg_query "$uninstall_key\\Kestrava" /v "$1" | sed -n "s/^ *$1 *\\(REG_[A-Z_]*\\) *\\(.*\\)$/\\1 \\2/p"
}
# Tells whether the machine-wide PATH holds a folder, Program Files\Kestrava unless named.
on_path() {
  reg_query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    grep -qiF "${1:-C:\Program Files\Kestrava}"
}
# Counts the entries in Settings > Apps named Kestrava, whichever package made them.
entries() { reg_query "$uninstall_key" /s | grep -c 'DisplayName *REG_SZ *Kestrava$' || true; }
# Lists the files of a folder, relative to it, one a line.
files_of() { (cd "$1" && find . -type f | sort); }
# Fingerprints the files of a folder, so that a change of any shows.
state_of() { (cd "$1" && find . -type f -exec stat -c '%n %s %Y' {} + | sort); }

installer=$(ls "$build"/kestrava-*-win64.exe | head -n 1)
msi=$(ls "$build"/kestrava-*-x64.msi | head -n 1)
zip=$(ls "$build"/kestrava-*-win64.zip | head -n 1)
version=${msi##*/kestrava-}
version=${version%-x64.msi}
setup=$(windows_path "$installer")
# The support link both packages register, from the build's one setting.
support_url=$(sed -n 's/^KESTRAVA_SUPPORT_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
package=$(windows_path "$msi")
drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/Kestrava"

wine wineboot --init >/dev/null 2>&1
wineserver -w

# --- The NSIS installer -------------------------------------------------------------------------
[ "$(status_of "\"$setup\" /S")" = 0 ] || fail "the silent install did not end with status 0"
await test -f "$installed/kestrava.exe" || fail "the installer put no kestrava.exe in Program Files"
for picture in docs/window.png docs/receipt-windows.png samples/receipt.txt; do
  [ -f "$installed/$picture" ] || fail "the README's $picture is not installed beside it"
done
nsis_files=$(files_of "$installed" | grep -v '^./Uninstall.exe$')
cp "$installed/Uninstall.exe" "$work/Uninstall.exe"

# Version information as Properties > Details reads it: every program, the installer and the
# uninstaller it writes list an English and a Chinese table, and Windows finds each by what is
# listed, the English one in English and the Chinese one in Chinese.
described=()
for file in "$installed/kestrava.exe" "$installed/kestrava-print.exe" \
  "$installed/kestrava-preview.exe" "$installed/Uninstall.exe" "$installer"; do
  described+=("$(windows_path "$file")")
done
{ wine "$build/tests/version_probe.exe" "${described[@]}" 2>/dev/null || true; } | tr -d '\r' |
  python3 -c '
import re, sys
files = re.split("^file ", sys.stdin.read(), flags=re.M)[1:]
if len(files) != 5:
    sys.exit(f"version_probe.exe read {len(files)} files of 5")
for described in files:
    name, *lines = described.splitlines()
    name = name.rsplit("\\", 1)[-1]
    if not lines or lines[0] != "translations 040904b0 080404b0":
        sys.exit(f"{name} lists {lines[:1]}, not English (040904b0) and Chinese (080404b0)")
    texts = {}
    for line in lines[1:]:
        key, text_name, *value = line.split(" ", 2)
        if not value:
            sys.exit(f"{name}: {key} has no {text_name} where Windows looks")
        texts[key, text_name] = value[0]
    if not texts["040904b0", "FileDescription"].isascii():
        sys.exit(f"{name}: the English FileDescription is not English")
    if not re.search("[\u4e00-\u9fff]", texts["080404b0", "FileDescription"]):
        sys.exit(f"{name}: the Chinese FileDescription is not Chinese")
' || fail "the version information is not all reachable"
echo "installer: the programs, the installer and its uninstaller describe themselves in English and Chinese, both reachable"

# The entry in Settings > Apps, as Windows' own installers write it.
[ "$(entry InstallLocation)" = 'REG_SZ C:\Program Files\Kestrava' ] ||
  fail "InstallLocation: $(entry InstallLocation)"
[ "$(entry NoModify)" = "REG_DWORD 0x1" ] || fail "NoModify: $(entry NoModify)"
[ -n "$support_url" ] && [ "$(entry URLInfoAbout)" = "REG_SZ $support_url" ] ||
  fail "URLInfoAbout: $(entry URLInfoAbout), not the build's support link ${support_url:-(none)}"
[ "$(entry NoRepair)" = "REG_DWORD 0x1" ] || fail "NoRepair: $(entry NoRepair)"
[[ $(entry EstimatedSize) =~ ^REG_DWORD\ 0x[0-9a-f]+$ && $(entry EstimatedSize) != "REG_DWORD 0x0" ]] ||
  fail "EstimatedSize: $(entry EstimatedSize)"
quiet=$(entry QuietUninstallString | sed 's/^REG_SZ //')
[ -n "$quiet" ] || fail "the entry has no QuietUninstallString"
echo "installer: Settings > Apps gets InstallLocation, QuietUninstallString, EstimatedSize, NoModify, NoRepair and the support link"

# A Kestrava program in use: the install and the uninstall each end with status 2 and change
# nothing, the entry included.
rm -f "$work/hold"
mkfifo "$work/hold"
wine "$installed/kestrava-print.exe" --port NUL <"$work/hold" >/dev/null 2>&1 &
held=$!
# Its input stays open in a process of its own until the test lets go: a program started
# meanwhile (a Wine service, the installer) would inherit the test's own writing end and keep it
# waiting for good.
sleep infinity >"$work/hold" &
writer=$!
# Known by its process id: another run of these tests on the machine holds a program of the same
# name. The process is Wine's launcher until the program itself runs in it.
runs_program() {
  local program
  IFS= read -r -d '' program <"/proc/$held/cmdline" && [[ $program == *kestrava-print.exe ]]
}
await runs_program || fail "the program to hold did not start"
before=$(state_of "$installed")
[ "$(status_of "\"$setup\" /S")" = 2 ] || fail "installing over a running program did not fail"
[ "$(state_of "$installed")" = "$before" ] || fail "installing over a running program changed files"
[ "$(status_of "$quiet")" = 2 ] || fail "uninstalling a running program did not fail"
[ "$(state_of "$installed")" = "$before" ] || fail "uninstalling a running program changed files"
[ -n "$(entry QuietUninstallString)" ] || fail "uninstalling a running program took the entry away"
kill "$writer"
wait "$writer" 2>/dev/null || true
await bash -c "! kill -0 $held" || fail "the held program did not end"
echo "installer: with a Kestrava program running, installing and uninstalling end with status 2 and change nothing"

# A folder that cannot be used: status 2, and the installation stays as it was, where it was.
for folder in 'Q:\Kestrava' 'C:\windows\win.ini\Kestrava'; do
  [ "$(status_of "\"$setup\" /S /D=$folder")" = 2 ] || fail "installing into $folder did not fail"
  [ "$(state_of "$installed")" = "$before" ] || fail "installing into $folder changed the installation"
  [ "$(entry InstallLocation)" = 'REG_SZ C:\Program Files\Kestrava' ] ||
    fail "installing into $folder moved the entry: $(entry InstallLocation)"
done
[ ! -e "$drive/windows/win.ini/Kestrava" ] || fail "a folder was made under win.ini"
echo "installer: a folder that cannot be used ends with status 2 and leaves the installation as it was"

# The quiet uninstall command waits until Kestrava is gone: at once afterwards, nothing is left,
# and no copy of the uninstaller waits in a temporary folder.
[ "$(status_of "$quiet")" = 0 ] || fail "the quiet uninstall did not end with status 0"
[ ! -e "$installed" ] || fail "the quiet uninstall returned before removing: $(ls "$installed")"
[ -z "$(entry DisplayName)" ] || fail "the quiet uninstall left the entry"
! wine reg query 'HKLM\Software\Kestrava' >/dev/null 2>&1 || fail "the uninstall left HKLM\\Software\\Kestrava"
left=$(find "$drive/users" "$drive/windows/temp" -name '~nsu*' 2>/dev/null || true)
[ -z "$left" ] || fail "the uninstall left a copy of itself: $left"
# Into a folder of its own making, the quiet command takes the folders it made too.
[ "$(status_of "\"$setup\" /S /D=C:\\Shop\\Tools\\Kestrava")" = 0 ] || fail "the install into C:\\Shop failed"

# The MSI, on a till where the NSIS installer put Kestrava, refuses with Windows Installer's
# failure status and says why in its log, and changes nothing: one Kestrava, one entry.
refused_log=$(windows_path "$work/refused.log")
before=$(state_of "$drive/Shop")
[ "$(status_of "msiexec /i \"$package\" /qn /l*v \"$refused_log\"")" = 1603 ] ||
  fail "the MSI over the NSIS installer's Kestrava did not fail with 1603"
grep -q 'Kestrava is installed by its setup program in C:\\Shop\\Tools\\Kestrava' "$work/refused.log" ||
  fail "the MSI's log does not say why it refused: $(grep -i kestrava "$work/refused.log" | tail -n 5)"
[ "$(state_of "$drive/Shop")" = "$before" ] && [ ! -e "$installed" ] ||
  fail "the refused MSI changed files"
[ "$(entries)" = 1 ] || fail "after the refused MSI, Settings > Apps lists $(entries) Kestrava entries"
echo "installer: the MSI, given a till where the NSIS installer put Kestrava, refuses with 1603 and says why"

quiet=$(entry QuietUninstallString | sed 's/^REG_SZ //')
[ "$(status_of "$quiet")" = 0 ] || fail "the quiet uninstall from C:\\Shop failed"
[ ! -e "$drive/Shop" ] || fail "the quiet uninstall left C:\\Shop: $(find "$drive/Shop")"
echo "installer: the quiet uninstall command waits until Kestrava and the folders it made are gone"

# --- The MSI ------------------------------------------------------------------------------------
# What inventory tools and a managed, elevated install read in the package itself: each program's
# own version and languages in the File table, so that Windows Installer treats them as versioned
# files; INSTALLDIR and ADDTOPATH among the properties passed on to the elevated install.
msiinfo export "$msi" File | tr -d '\r' | python3 -c '
import sys
version = sys.argv[1] + ".0"
rows = {fields[2]: fields for fields in (line.split("\t") for line in sys.stdin) if len(fields) > 5}
for program in ("kestrava.exe", "kestrava-print.exe", "kestrava-preview.exe"):
    row = rows.get(program)
    if not row or row[4] != version or row[5] != "1033,2052":
        sys.exit(f"{program}: version {row[4] if row else None!r}, languages {row[5] if row else None!r}")
' "$version" || fail "the MSI's File table does not give the programs' versions"
secure=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^SecureCustomProperties\t//p')
for property in INSTALLDIR ADDTOPATH; do
  [[ ";$secure;" == *";$property;"* ]] || fail "SecureCustomProperties ($secure) lacks $property"
done
echo "msi: the programs' versions are in its File table, INSTALLDIR and ADDTOPATH are secure"

log=$(windows_path "$work/install.log")
[ "$(status_of "msiexec /i \"$package\" /qn /l*v \"$log\" ADDTOPATH=1")" = 0 ] ||
  fail "msiexec /i ended otherwise than with status 0; see $work/install.log"
[ "$(files_of "$installed")" = "$nsis_files" ] ||
  fail "the MSI and the NSIS installer install different files: $(diff <(files_of "$installed") <(echo "$nsis_files"))"
said=$(wine "$installed/kestrava-print.exe" --version 2>/dev/null | tr -d '\r')
[[ $said == *"$version"* ]] || fail "the installed kestrava-print.exe says: $said"
find "$drive" -path '*Start Menu/Programs/Kestrava/Kestrava.lnk' | grep -q . ||
  fail "the MSI made no Start-menu shortcut"
on_path || fail "ADDTOPATH=1 put the folder on no PATH"
[ "$(entries)" = 1 ] || fail "after the MSI, Settings > Apps lists $(entries) Kestrava entries"
[ -n "$support_url" ] && reg_query "$uninstall_key" /s | grep -qx " *URLInfoAbout *REG_SZ *$support_url" ||
  fail "the MSI's entry in Settings > Apps has not the support link ${support_url:-(none)}"
echo "msi: msiexec /i /qn installs the NSIS installer's files, the programs run, ADDTOPATH=1 puts the folder on PATH"

# A newer version, made as the build makes its packages, replaces the older one in place, with
# one entry, and keeps the folder on PATH without being told again.
newer_version="${version%.*}.$((${version##*.} + 1))"
cpack --config "$build/CPackConfig.cmake" -G ZIP -R "$newer_version" -B "$work/newer" >/dev/null
newer=$(windows_path "$work/newer/kestrava-$newer_version-x64.msi")
[ "$(status_of "msiexec /i \"$newer\" /qn")" = 0 ] || fail "the upgrade failed"
[ "$(entries)" = 1 ] || fail "after the upgrade, Settings > Apps lists $(entries) Kestrava entries"
wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -q "DisplayVersion *REG_SZ *$newer_version$" ||
  fail "the upgrade did not register version $newer_version"
[ "$(files_of "$installed")" = "$nsis_files" ] || fail "the upgrade left other files than it installs"
on_path || fail "the upgrade took the folder off PATH"
echo "msi: a newer version replaces the older in place, one entry in Settings > Apps, the folder kept on PATH"

# The NSIS installer, on a till where the MSI put Kestrava, takes it over: the MSI's installation
# is removed first, PATH entry included, and the NSIS installer's is the one Kestrava, with the
# one entry.
[ "$(status_of "\"$setup\" /S")" = 0 ] || fail "the NSIS installer over the MSI's Kestrava failed"
[ "$(entries)" = 1 ] || fail "after the NSIS installer over the MSI, Settings > Apps lists $(entries) Kestrava entries"
[ -n "$(entry QuietUninstallString)" ] || fail "the one entry is not the NSIS installer's"
[ "$(files_of "$installed" | grep -v '^./Uninstall.exe$')" = "$nsis_files" ] ||
  fail "the NSIS installer over the MSI left other files: $(files_of "$installed")"
! on_path || fail "the MSI's PATH entry outlived its installation"
! reg_query 'HKLM\Software\Kestrava\Windows Installer' >/dev/null || fail "the MSI's key outlived its installation"
quiet=$(entry QuietUninstallString | sed 's/^REG_SZ //')
[ "$(status_of "$quiet")" = 0 ] || fail "the quiet uninstall after taking over the MSI failed"
[ ! -e "$installed" ] && [ "$(entries)" = 0 ] || fail "after the quiet uninstall, Kestrava is left"
echo "msi: the NSIS installer, given a till where the MSI put Kestrava, removes it first: one Kestrava, one entry"

# Installed elsewhere, in a folder whose name has spaces and Chinese in it: the upgrade stays
# there and keeps it on PATH, given neither again, and the removal removes it from there.
shop_folder='C:\Shop 商店\Kestrava 收银'
shop="$drive/Shop 商店/Kestrava 收银"
[ "$(status_of "msiexec /i \"$package\" /qn INSTALLDIR=\"$shop_folder\" ADDTOPATH=1")" = 0 ] ||
  fail "the install into $shop_folder failed"
[ "$(files_of "$shop")" = "$nsis_files" ] || fail "the install into $shop_folder put other files there"
on_path "$shop_folder" || fail "ADDTOPATH=1 did not put $shop_folder on PATH"
[ "$(status_of "msiexec /i \"$newer\" /qn")" = 0 ] || fail "the upgrade of $shop_folder failed"
[ ! -e "$installed" ] || fail "the upgrade of $shop_folder installed into Program Files"
[ "$(files_of "$shop")" = "$nsis_files" ] || fail "the upgrade left other files in $shop_folder"
[ "$(entries)" = 1 ] || fail "after the upgrade of $shop_folder, Settings > Apps lists $(entries) Kestrava entries"
on_path "$shop_folder" || fail "the upgrade took $shop_folder off PATH"
[ "$(status_of "msiexec /x \"$newer\" /qn")" = 0 ] || fail "msiexec /x of $shop_folder failed"
[ ! -e "$shop" ] || fail "msiexec /x left $(find "$shop")"
! on_path "$shop_folder" || fail "msiexec /x left $shop_folder on PATH"
[ "$(entries)" = 0 ] || fail "msiexec /x of $shop_folder left the entry in Settings > Apps"
! find "$drive" -path '*Start Menu/Programs/Kestrava*' | grep -q . || fail "msiexec /x left the shortcut"
! wine reg query 'HKLM\Software\Kestrava' >/dev/null 2>&1 || fail "msiexec /x left HKLM\\Software\\Kestrava"
echo "msi: installed into a folder of spaces and Chinese, upgraded without saying it again, it stays there and on PATH; removed, it goes"

# A folder that cannot be made: Windows Installer's own failure status, and nothing is left.
[ "$(status_of "msiexec /i \"$package\" /qn INSTALLDIR=Q:\\Kestrava")" = 1603 ] ||
  fail "an install into Q: did not fail with 1603"
[ ! -e "$installed" ] && [ "$(entries)" = 0 ] || fail "the failed install left something behind"
echo "msi: an install into a folder that cannot be made fails with 1603 and leaves nothing"

# A folder under a file, which no Windows can make: refused before anything is changed, with
# Windows Installer's failure status and the reason in the log. (Wine's own Windows Installer
# would try to make it for ever; the bound keeps a fault from stopping the test for good.)
under_file_log=$(windows_path "$work/under-file.log")
said=$(status_of 120 "msiexec /i \"$package\" /qn /l*v \"$under_file_log\" INSTALLDIR=C:\\windows\\win.ini\\Kestrava")
[ "$said" = 1603 ] || fail "an install under C:\\windows\\win.ini ended with ${said:-no status within 120 s}, not 1603"
grep -q 'cannot be made: C:\\windows\\win.ini is a file' "$work/under-file.log" ||
  fail "the MSI's log does not say why it refused C:\\windows\\win.ini\\Kestrava"
[ ! -e "$drive/windows/win.ini/Kestrava" ] && [ "$(entries)" = 0 ] ||
  fail "the install under C:\\windows\\win.ini left something behind"
echo "msi: an install into a folder under a file is refused at once with 1603, saying why"

# --- Signatures ---------------------------------------------------------------------------------
# Every file the packages ship that Windows runs or installs, verified against the authority the
# build was signed with: one the build forgot to sign fails here.
signed() { osslsigncode verify -CAfile "$ca" -in "$1" >/dev/null 2>&1 || fail "$2 is not signed"; }
signed "$installer" "the NSIS installer"
signed "$work/Uninstall.exe" "the uninstaller the NSIS installer writes"
signed "$msi" "the MSI"
msiinfo extract "$msi" Binary.KestravaChecks >"$work/checks.dll"
signed "$work/checks.dll" "the checks the MSI runs"
mkdir -p "$work/zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/zip"
count=0
while IFS= read -r -d '' shipped; do
  signed "$shipped" "${shipped#"$work/zip/"} in the zip"
  count=$((count + 1))
done < <(find "$work/zip" -type f \( -iname '*.exe' -o -iname '*.dll' -o -iname '*.msi' \) -print0)
[ "$count" -ge 3 ] || fail "the zip holds $count programs"
echo "signatures: the installer, its uninstaller, the MSI, its checks and all $count programs of the zip verify"
