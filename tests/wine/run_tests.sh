#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a private prefix made for this run: LPT1 is mapped
# to a plain file and COM5 to a pseudo-terminal, so both kinds of Windows target are exercised.
# With the native build's folder as second argument, a private CUPS scheduler runs too, and Wine's
# spooler prints to it, and the Windows preview's pictures are held to the native preview's.
set -euo pipefail
build=$(cd "$1" && pwd)
native=${2:+$(cd "$2" && pwd)}
cups_server=${native:+$native/tests/kestrava_test_cups_server}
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
for program in "$build"/kestrava.exe "$build"/kestrava-print.exe "$build"/kestrava-preview.exe; do
  unknown=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|comctl32|msvcrt|ws2_32|advapi32|ole32)\.dll$' || true)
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

# Ctrl+C at the console of kestrava-print.exe, as an operator presses it: on a COM port nobody
# reads and on a network printer that never reads, the pass stops, says so and ends with status
# 1; while it still waits for its receipt, before any port, Ctrl+C ends it as it ends any
# program, with STATUS_CONTROL_C_EXIT.
fail() {
  echo "run_tests: $*" >&2
  exit 1
}
windows_path() { echo "Z:${1//\//\\}"; }
python3 "$here/silent_peer.py" pty >"$work/silent-pty" &
silent_pty=$!
for _ in $(seq 50); do [ -s "$work/silent-pty" ] && break; sleep 0.1; done
ln -sfn "$(cat "$work/silent-pty")" "$WINEPREFIX/dosdevices/com6"
python3 -c "print(('x' * 99 + '\n') * 20000, end='')" >"$work/long.txt"
# The program's own process, not the probe that names it on its command line.
program_pid() { pgrep -f '^Z:.*kestrava-print\.exe' | head -n 1; }
# Waits until the program has run, then used no processor time for half a second: it waits.
await_idle() {
  local pid="" before after
  for _ in $(seq 200); do pid=$(program_pid) && [ -n "$pid" ] && break; sleep 0.05; done
  [ -n "$pid" ] || return 1
  before=""
  for _ in $(seq 100); do
    after=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || return 1
    [ "$after" = "$before" ] && return 0
    before=$after
    sleep 0.5
  done
  return 1
}
# Runs the probe with EVENT on kestrava-print.exe ARGUMENTS…, once READY succeeds.
interrupted() { # EVENT READY ARGUMENT...
  local event=$1 ready=$2
  shift 2
  rm -f "$work/go" "$work/interrupted.err"
  wine "$build/tests/interrupt_probe.exe" "$event" "$(windows_path "$work/go")" \
    "$(windows_path "$work/interrupted.err")" "$(windows_path "$build/kestrava-print.exe")" "$@" \
    >"$work/probe.out" 2>/dev/null &
  local probe=$!
  "$ready" || { kill "$probe"; fail "kestrava-print.exe never reached the point to stop it at"; }
  touch "$work/go"
  wait "$probe" || true
  tr -d '\r' <"$work/probe.out"
}
holds_the_terminal() {
  local pid=""
  for _ in $(seq 200); do
    pid=$(program_pid) && [ -n "$pid" ] && ls -l "/proc/$pid/fd" 2>/dev/null |
      grep -qF "$(cat "$work/silent-pty")" && return 0
    sleep 0.05
  done
  return 1
}
said=$(interrupted c holds_the_terminal --port COM6 "$(windows_path "$work/long.txt")")
[ "$said" = "status 1" ] || fail "Ctrl+C on COM6: $said"
printf '温馨提示: 打印机端口写入错误.\r\nkestrava-print: COM6: interrupted; the receipt is incomplete\r\n' |
  cmp -s - "$work/interrupted.err" || fail "Ctrl+C on COM6 said: $(cat "$work/interrupted.err")"
echo "Ctrl+C: a pass on a COM port nobody reads stops, says so and ends with status 1"

python3 "$here/silent_peer.py" tcp "$work/connected" >"$work/silent-port" &
silent_tcp=$!
for _ in $(seq 50); do [ -s "$work/silent-port" ] && break; sleep 0.1; done
connected() {
  for _ in $(seq 200); do [ -e "$work/connected" ] && return 0; sleep 0.05; done
  return 1
}
printer="tcp://127.0.0.1:$(cat "$work/silent-port")"
said=$(interrupted c connected --port "$printer" "$(windows_path "$work/long.txt")")
[ "$said" = "status 1" ] || fail "Ctrl+C on $printer: $said"
printf '温馨提示: 打印机端口写入错误.\r\nkestrava-print: %s: interrupted; the receipt is incomplete\r\n' \
  "$printer" | cmp -s - "$work/interrupted.err" ||
  fail "Ctrl+C on $printer said: $(cat "$work/interrupted.err")"
echo "Ctrl+C: a pass on a network printer that never reads stops, says so and ends with status 1"

said=$(interrupted c-waiting await_idle --port COM6)
[ "$said" = "status 3221225786" ] || fail "Ctrl+C before a port is open: $said"
[ ! -s "$work/interrupted.err" ] || fail "Ctrl+C before a port is open said: $(cat "$work/interrupted.err")"
echo "Ctrl+C: before a port is open, the program ends as any does (STATUS_CONTROL_C_EXIT)"
kill "$silent_pty" "$silent_tcp" 2>/dev/null || true

# The preview on Windows: every bit image the same dots as the native build's, the text cells
# drawn in a Chinese face of Windows', kestrava-print.exe --preview drawing what
# kestrava-preview.exe draws, and the virtual printer storing what a pass sends it.
if [ -n "$native" ]; then
  # A loopback port nobody listens on now, for a virtual printer of this run's own.
  unused_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
  }
  # Waits until the virtual printer says in the file $1 that it listens.
  await_listening() {
    for _ in $(seq 100); do grep -q listening "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
  }
  printf '0123456789 km K :.(),-$ 元年月日\n12.5km 28.75元\n' >"$work/glyphs.txt"
  "$native/kestrava-print" --port "$work/glyphs.prn" "$work/glyphs.txt"
  "$native/kestrava-preview" "$work/glyphs.prn" --png "$work/glyphs-native.png"
  wine "$build/kestrava-preview.exe" "$(windows_path "$work/glyphs.prn")" \
    --png "$(windows_path "$work/glyphs-windows.png")" >/dev/null 2>&1 ||
    fail "kestrava-preview.exe drew no picture"
  "$native/tests/kestrava_test_compare_pictures" "$work/glyphs-native.png" \
    "$work/glyphs-windows.png" || fail "the bit images differ between the builds"
  echo "preview: every bit image holds the same dots on Windows as on Linux"

  printf '里程 收银台\n' >"$work/text.txt"
  wine "$build/kestrava-print.exe" --preview "$(windows_path "$work/text-print.png")" \
    "$(windows_path "$work/text.txt")" >/dev/null 2>&1 || fail "kestrava-print.exe --preview failed"
  ink=$("$native/tests/kestrava_test_compare_pictures" --ink "$work/text-print.png")
  [ "$ink" -gt 500 ] || fail "the Chinese text drew $ink pixels of ink"
  wine "$build/kestrava-print.exe" --port "$(windows_path "$work/text.prn")" \
    "$(windows_path "$work/text.txt")" >/dev/null 2>&1
  wine "$build/kestrava-preview.exe" "$(windows_path "$work/text.prn")" \
    --png "$(windows_path "$work/text-preview.png")" >/dev/null 2>&1
  "$native/tests/kestrava_test_compare_pictures" "$work/text-print.png" "$work/text-preview.png" ||
    fail "kestrava-print.exe --preview and kestrava-preview.exe drew different pictures"
  echo "preview: kestrava-print.exe --preview draws Chinese text as kestrava-preview.exe does"

  # A folder named in Chinese, typed with a slash of its own: the job line names it as typed.
  port=$(unused_port)
  jobs_typed="$(windows_path "$work")/收据"
  wine "$build/kestrava-preview.exe" --listen "tcp://127.0.0.1:$port" \
    --into "$jobs_typed" >"$work/listener.out" 2>"$work/listener.err" &
  listener=$!
  await_listening "$work/listener.err" || fail "the virtual printer did not start: $(cat "$work/listener.err")"
  wine "$build/kestrava-print.exe" --port "tcp://127.0.0.1:$port" \
    "$(windows_path "$work/glyphs.txt")" >"$work/sent.out" 2>&1 ||
    fail "kestrava-print.exe to the virtual printer: $(tr -d '\r' <"$work/sent.out")"
  # The job is stored before it is confirmed; its picture and its dump, the dump last, follow.
  cmp -s "$work/收据/job-000001.prn" "$work/glyphs.prn" ||
    fail "the virtual printer confirmed a job it does not hold as sent"
  for _ in $(seq 300); do [ -s "$work/收据/job-000001.txt" ] && break; sleep 0.1; done
  "$native/tests/kestrava_test_compare_pictures" "$work/收据/job-000001.png" \
    "$work/glyphs-native.png" || fail "the virtual printer stored another picture"
  for _ in $(seq 100); do grep -q 'job-000001' "$work/listener.out" && break; sleep 0.1; done
  tr -d '\r' <"$work/listener.out" | grep -qF ", $jobs_typed\\job-000001.png" ||
    fail "the job line does not name the folder as typed: $(tr -d '\r' <"$work/listener.out")"
  kill "$listener" 2>/dev/null || true
  echo "virtual printer: kestrava-preview.exe --listen stores what kestrava-print.exe sends it, and names its folder as typed"

  # The print agent: a request's receipt printed byte for byte as the native tool prints it.
  port=$(unused_port)
  wine "$build/kestrava-print.exe" "--serve=http://127.0.0.1:$port" \
    --token-file "$(windows_path "$work/agent-token")" \
    --allow-port "$(windows_path "$work/agent.prn")" >"$work/agent.out" 2>"$work/agent.err" &
  agent=$!
  for _ in $(seq 100); do grep -q 'serving on' "$work/agent.err" 2>/dev/null && break; sleep 0.1; done
  grep -q "serving on http://127.0.0.1:$port" "$work/agent.err" ||
    fail "the agent did not start: $(cat "$work/agent.err")"
  "$native/kestrava-print" --port "$work/agent-native.prn" "$work/glyphs.txt"
  answer=$(python3 - "$port" "$(tr -d '\r\n' <"$work/agent-token")" "$work/glyphs.txt" \
    "$(windows_path "$work/agent.prn")" <<'PY'
import json, sys, urllib.request
port, token, text, printer = sys.argv[1:]
request = urllib.request.Request(
    f"http://127.0.0.1:{port}/print", method="POST",
    headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"},
    data=json.dumps({"text": open(text, encoding="utf-8").read(), "port": printer}).encode())
print(json.load(urllib.request.urlopen(request, timeout=30))["outcome"])
PY
  ) || fail "the agent did not answer"
  [ "$answer" = printed ] || fail "the agent answered $answer"
  cmp -s "$work/agent.prn" "$work/agent-native.prn" ||
    fail "kestrava-print.exe --serve printed other bytes than the native tool"
  kill "$agent" 2>/dev/null || true
  echo "print agent: kestrava-print.exe --serve prints a request's receipt byte for byte"

  # Ctrl+C at its console ends the virtual printer with its summary and status 0.
  port=$(unused_port)
  rm -f "$work/go"
  wine "$build/tests/interrupt_probe.exe" c "$(windows_path "$work/go")" \
    "$(windows_path "$work/listener-said.txt")" "$(windows_path "$build/kestrava-preview.exe")" \
    --listen "tcp://127.0.0.1:$port" --into "$(windows_path "$work/jobs-ctrl-c")" \
    >"$work/probe.out" 2>/dev/null &
  probe=$!
  await_listening "$work/listener-said.txt" ||
    fail "the virtual printer did not start: $(tr -d '\r' <"$work/listener-said.txt")"
  wine "$build/kestrava-print.exe" --port "tcp://127.0.0.1:$port" \
    "$(windows_path "$work/glyphs.txt")" >/dev/null 2>&1 || fail "the virtual printer took no job"
  touch "$work/go"
  wait "$probe" || true
  [ "$(tr -d '\r' <"$work/probe.out")" = "status 0" ] ||
    fail "Ctrl+C ended the virtual printer with $(tr -d '\r' <"$work/probe.out")"
  tr -d '\r' <"$work/listener-said.txt" | grep -qx 'jobs received 1, stored 1' ||
    fail "Ctrl+C left no summary: $(tr -d '\r' <"$work/listener-said.txt")"
  echo "virtual printer: Ctrl+C ends kestrava-preview.exe --listen with its summary and status 0"
fi
