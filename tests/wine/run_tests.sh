#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a private prefix made for this run: LPT1 is mapped
# to a plain file and COM5 to a pseudo-terminal, so both kinds of Windows target are exercised.
# With the native build's kestrava_test_cups_server as second argument, a private CUPS scheduler
# runs too, and Wine's spooler prints to it.
set -euo pipefail
build=$(cd "$1" && pwd)
cups_server=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/wine-run"
rm -rf "$work"
mkdir -p "$work"

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

python3 "$here/pty_capture.py" "$work/com-capture.bin" >"$work/pty" &
capture=$!
stop() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$capture" 2>/dev/null || true
  # Closing its input stops the private scheduler.
  exec 9>&- 2>/dev/null || true
}
trap stop EXIT

# The scheduler runs before the prefix is made, so that Wine's spooler finds its queues.
if [ -n "$cups_server" ]; then
  mkfifo "$work/cups-input"
  "$cups_server" <"$work/cups-input" >"$work/cups-server" 2>"$work/cups-server.log" &
  exec 9>"$work/cups-input"
  for _ in $(seq 100); do [ -s "$work/cups-server" ] && break; sleep 0.1; done
  read -r cups_address cups_captures <"$work/cups-server"
  export CUPS_SERVER=$cups_address
  export KESTRAVA_WINE_QUEUE=receipts
  export KESTRAVA_WINE_QUEUE_CAPTURE="Z:${cups_captures//\//\\}\\receipts"
  # A queue named in Chinese, and where its jobs land.
  export KESTRAVA_WINE_CHINESE_QUEUE=收银台
  export KESTRAVA_WINE_CHINESE_QUEUE_CAPTURE="Z:${cups_captures//\//\\}\\收银台"
fi

# The prefix is made first and left to settle; then a persistent wineserver and its helpers are
# started with their output sent away, or ctest would wait on the pipes they inherit.
wine wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p >/dev/null 2>&1
wine wineboot >/dev/null 2>&1

for _ in $(seq 50); do [ -s "$work/pty" ] && break; sleep 0.1; done
# Wine maps COM1 to the host's first serial port by itself; these tests open only LPT1 and COM5.
ln -sfn "$work/lpt-capture.bin" "$WINEPREFIX/dosdevices/lpt1"
ln -sfn "$(cat "$work/pty")" "$WINEPREFIX/dosdevices/com5"
# A USB serial adapter's number: COM12 is the same terminal under a name above nine.
ln -sfn "$(cat "$work/pty")" "$WINEPREFIX/dosdevices/com12"
: >"$work/lpt-capture.bin"
# The first use of a COM port starts Wine's serial driver, which outlives the program that opened
# it; started here, it holds /dev/null rather than the pipe ctest reads, which would never close.
wine cmd.exe /c "type NUL > COM5" >/dev/null 2>&1

# Windows reads "lpt1.out" or "com5.txt" as the device itself, so the captures have other names.
export KESTRAVA_WINE_LPT1_CAPTURE="Z:${work//\//\\}\\lpt-capture.bin"
export KESTRAVA_WINE_COM=COM5
export KESTRAVA_WINE_HIGH_COM=COM12
export KESTRAVA_WINE_COM_CAPTURE="Z:${work//\//\\}\\com-capture.bin"
# Only DLLs that Windows keeps in its system folder, and comctl32, which the manifest binds, may
# be imported: any other would be looked for beside the program first.
for program in "$build"/kestrava.exe "$build"/kestrava-print.exe; do
  unknown=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|comctl32|msvcrt|ws2_32|advapi32)\.dll$' || true)
  if [ -n "$unknown" ]; then
    echo "$(basename "$program") imports DLLs that are not known: $unknown" >&2
    exit 1
  fi
done
echo "Imports: system DLLs only"

ctest --test-dir "$build" --output-on-failure --timeout 60
# Each test program runs as one ctest test under Wine, so its skips would not show otherwise.
skipped=$(grep -hF '[  SKIPPED ]' "$build/Testing/Temporary/LastTest.log" | sort -u || true)
echo "Skipped under Wine: ${skipped:-none}"
