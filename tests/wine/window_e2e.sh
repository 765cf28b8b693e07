#!/usr/bin/env bash
# Drives the real kestrava.exe under Wine in a virtual X display, as an operator would: xdotool
# clicks and types, the clipboard carries Chinese text, and window_probe.exe reads what the
# window and its boxes show. Then installs the Windows package silently, starts the installed
# program and uninstalls it. Everything runs in a private prefix and display made for this run,
# and every process it starts is stopped at the end.
#   tests/wine/window_e2e.sh WINDOWS_BUILD NATIVE_KESTRAVA_PRINT [--screenshot FILE]
set -euo pipefail
build=$(cd "$1" && pwd)
native_print=$(realpath "$2")
screenshot=${4:-}
[ "${3:-}" = "--screenshot" ] || screenshot=""
work="$build/window-e2e"
rm -rf "$work"
mkdir -p "$work"
title="Kestrava票据打印系统"

# Wine reads the command line and the window titles in the locale's character set.
export LC_ALL=C.UTF-8
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
stop() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap stop EXIT

fail() {
  echo "window_e2e: $*" >&2
  exit 1
}

# Tells whether the machine-wide PATH holds the installed program folder.
on_path() {
  wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v PATH \
    2>/dev/null | tr -d '\r' | grep -qiF 'C:\Program Files\Kestrava'
}

# Waits up to 10 s for a command to succeed.
await() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

probe() { wine "$build/tests/window_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# Tells whether the Nth control of a window class shows the text (its first line).
shows() { [ "$(probe control "$1" "$2" | head -n 1 | cut -d' ' -f5-)" = "$3" ]; }

# Tells whether the Nth control of a window class has the focus.
focused() { probe focused "$1" "$2"; }

# Tells whether the screen shows the same pixels twice, a moment apart: drawing has settled.
settled() {
  local before
  before=$(probe pixels)
  sleep 0.1
  [ "$(probe pixels)" = "$before" ]
}

# Clicks the middle of the Nth control of a window class; a box to type into is waited for until
# it has the focus, a button's effect by the caller.
click() {
  local x y w h
  read -r x y w h _ < <(probe control "$1" "$2") || fail "no $1 $2"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  [ "$1" != Edit ] || await focused "$1" "$2" || fail "clicking $1 $2 gave it no focus"
}

# The prefix: made, then left to settle; Wine's helpers get their output sent away.
wine wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p >/dev/null 2>&1
# Chinese in Wine's own captions and boxes needs a font that has it: Tahoma falls back to SimSun,
# which is not installed, so SimSun is taken to mean the WenQuanYi font from Debian.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v SimSun \
  /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
# Without a window manager, Wine draws the frames itself, and a captioned window stays.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# The caption buttons are drawn with Marlett.
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
wine wineboot >/dev/null 2>&1
# LPT1 prints into a file, which must exist before it can be opened.
: >"$work/lpt1.prn"
ln -sfn "$work/lpt1.prn" "$WINEPREFIX/dosdevices/lpt1"

wine "$build/kestrava.exe" >"$work/kestrava.log" 2>&1 &
app=$!
await xdotool search --name "^$title\$" || fail "the window did not appear"
read -r _ _ width height < <(probe client)
[ "$width x $height" = "470 x 332" ] || fail "the client area is $width x $height, not 470 x 332"
echo "window: '$title', client 470 x 332"

# The focus starts in the port box; Tab goes round the controls in their order and back, the
# multi-line text box included.
focus_order=("Edit KestravaForm1 LPT1" "Edit ComboBox 2" "Button KestravaForm1 开始打印"
  "Button KestravaForm1 退出系统" "Edit KestravaForm1 " "Edit KestravaForm1 LPT1")
for step in "${!focus_order[@]}"; do
  [ "$step" -eq 0 ] || xdotool key Tab
  await bash -c "[ \"\$(wine '$build/tests/window_probe.exe' focus 2>/dev/null | tr -d '\r')\" = '${focus_order[$step]}' ]" ||
    fail "after $step Tab presses the focus is on '$(probe focus)', not '${focus_order[$step]}'"
done
echo "focus: starts in the port box; Tab goes to the spacing, 开始打印, 退出系统, the text box and back"

# A Chinese receipt, pasted into the text box; LF arrives as CR LF.
receipt=$'Kestrava 出租车票据\n日期: 2026年12月15日\n里程: 12.5km\n单价: $2.30 (含税)\n合计: 28.75元\n'
printf '%s' "$receipt" | xclip -selection clipboard 2>/dev/null
click Edit 2
xdotool key ctrl+v
await shows Edit 2 "Kestrava 出租车票据" || fail "the receipt was not pasted"
# The port, typed into its box over what it held.
click Edit 0
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 50 "LPT1"
await shows Edit 0 LPT1 || fail "the port box holds '$(probe control Edit 0 | cut -d' ' -f5-)'"
if [ -n "$screenshot" ]; then
  import -window "$(xdotool search --name "^$title\$" | head -n 1)" "$screenshot"
fi
printf '%s' "$receipt" | "$native_print" --port "$work/expected.prn"
click Button 0
await test -s "$work/lpt1.prn" || fail "nothing was printed to LPT1"
await cmp "$work/lpt1.prn" "$work/expected.prn" ||
  cmp "$work/lpt1.prn" "$work/expected.prn" || fail "LPT1 got other bytes than kestrava-print"
echo "printed: $(stat -c %s "$work/lpt1.prn") bytes to LPT1, equal to kestrava-print's"

# COM12, as a USB serial adapter is numbered, is the device too, never a file of that name in
# the working folder; here Wine maps it to a file that stands in for the adapter.
: >"$work/com12.prn"
ln -sfn "$work/com12.prn" "$WINEPREFIX/dosdevices/com12"
click Edit 0
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 50 "COM12"
await shows Edit 0 COM12 || fail "the port box holds '$(probe control Edit 0 | cut -d' ' -f5-)'"
click Button 0
await test -s "$work/com12.prn" || fail "nothing was printed to COM12"
await cmp "$work/com12.prn" "$work/expected.prn" ||
  cmp "$work/com12.prn" "$work/expected.prn" || fail "COM12 got other bytes than kestrava-print"
[ ! -e COM12 ] && [ ! -e "$work/COM12" ] || fail "printing to COM12 made a file COM12"
probe box "温馨提示" >/dev/null && fail "printing to COM12 showed a notice: $(probe box 温馨提示)"
echo "printed: COM12 is the device, as COM1 is; no file is made"

# A letter typed into the spacing box is refused with a box; Enter closes it.
click Edit 1
xdotool type --delay 50 "a"
await xdotool search --name "^信息\$" || fail "typing a letter showed no box"
[ "$(probe box 信息)" = "只能输入整数！"$'\n'"no icon" ] || fail "the box says '$(probe box 信息)'"
xdotool key Return
await bash -c "! xdotool search --name '^信息\$'" || fail "Enter did not close the box"
spacing=$(probe control ComboBox 0 | cut -d' ' -f5-)
[ "$spacing" = "2" ] || fail "the refused letter went in: the box holds '$spacing'"
# The box gave the focus back to the control that had it.
[ "$(probe focus)" = "Edit ComboBox 2" ] || fail "after the box the focus is on '$(probe focus)'"
echo "spacing box: a letter shows 信息 只能输入整数！, Enter closes it, the focus comes back"

# "2x" pasted, as no typed character, is taken; printing then shows the conversion error.
printf '2x' | xclip -selection clipboard 2>/dev/null
click Edit 1
xdotool key End shift+Home shift+Insert
await shows ComboBox 0 2x || fail "the paste did not arrive"
click Button 0
await probe box "$title" || fail "printing with the spacing 2x showed no error box"
[ "$(probe box "$title")" = "'2x' is not a valid integer value."$'\n'"icon" ] ||
  fail "the error box says '$(probe box "$title")'"
xdotool key Return
echo "error box: '2x' is not a valid integer value. with the title and the error icon"

# Resized narrow and then wide, every control shows on screen just what a full redraw of the
# window shows, and every group box its frame. The focus is on a button, so no caret blinks.
xdotool mousemove 1000 750
for size in "300 240" "700 500"; do
  # shellcheck disable=SC2086
  probe size $size || fail "the window could not be resized to $size"
  await settled || fail "the window kept changing after the resize to $size"
done
probe pixels >"$work/resized.txt"
probe repaint
await settled || fail "the window kept changing after a full redraw"
probe pixels >"$work/redrawn.txt"
diff "$work/resized.txt" "$work/redrawn.txt" >&2 ||
  fail "after a resize the screen shows stale drawing (control, size, pixels above)"
grep -q unframed "$work/resized.txt" && fail "a group box shows no frame: $(cat "$work/resized.txt")"
echo "resize: after 300 x 240 and 700 x 500 every control shows what a full redraw shows"

# 退出系统 ends the program with status 0.
click Button 1
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "exit: 退出系统 ends with status 0"

# kestrava-print.exe in a console of its own, in code page 437: the notice and the detail line
# read back from the screen as written, and the code page is left as it was.
printf 'a\n' >"$work/console-receipt.txt"
wine "$build/tests/console_probe.exe" 437 1 \
  $'温馨提示: 打印机端口连接错误.\nkestrava-print: Z:\\kestrava-no-such\\x.prn: ' \
  "$(winepath -w "$build/kestrava-print.exe")" --port 'Z:\kestrava-no-such\x.prn' \
  "$(winepath -w "$work/console-receipt.txt")" >"$work/console.txt" 2>/dev/null ||
  fail "the console did not show the tool's Chinese as written: $(tr -d '\r' <"$work/console.txt")"
tr -d '\r' <"$work/console.txt" | sed 's/^/  console: /'
# A Chinese user's tool speaks Chinese in a console of code page 936 and of 65001 alike, and
# leaves the code page as it was; Wine takes the user's UI language from a zh_CN.UTF-8 locale,
# made in a private folder.
mkdir -p "$work/locales"
localedef -i zh_CN -f UTF-8 "$work/locales/zh_CN.UTF-8"
in_chinese() { env -u LC_ALL LANG=zh_CN.UTF-8 LOCPATH="$work/locales" "$@"; }
for code_page in 936 65001; do
  in_chinese wine "$build/tests/console_probe.exe" "$code_page" 2 \
    $'kestrava-print: 未知选项 --bogus\n请试试 \'kestrava-print --help\'。' \
    "$(winepath -w "$build/kestrava-print.exe")" --bogus >"$work/console-zh.txt" 2>/dev/null ||
    fail "in code page $code_page the console showed: $(tr -d '\r' <"$work/console-zh.txt")"
done
tr -d '\r' <"$work/console-zh.txt" | sed 's/^/  console: /'
# Its help, redirected, is Chinese too; under C it is English.
in_chinese wine "$build/kestrava-print.exe" --help >"$work/help-zh.txt" 2>/dev/null
grep -qF '用法: kestrava-print [选项] [FILE]' "$work/help-zh.txt" ||
  fail "under zh_CN.UTF-8 the help reads: $(head -n 8 "$work/help-zh.txt")"
wine "$build/kestrava-print.exe" --help >"$work/help-c.txt" 2>/dev/null
grep -qF 'Usage: kestrava-print [OPTIONS] [FILE]' "$work/help-c.txt" ||
  fail "under C.UTF-8 the help reads: $(head -n 8 "$work/help-c.txt")"
echo "language: under zh_CN.UTF-8 kestrava-print.exe speaks Chinese, in consoles of 936 and 65001"
# Redirected, the same text is UTF-8 bytes, lines ended by CR LF.
wine "$build/kestrava-print.exe" --port 'Z:\kestrava-no-such\x.prn' \
  "$(winepath -w "$work/console-receipt.txt")" 2>"$work/redirected.txt" && fail "a missing port printed"
printf '温馨提示: 打印机端口连接错误.\r\nkestrava-print: Z:\\kestrava-no-such\\x.prn: Path not found\r\n' |
  cmp -s - "$work/redirected.txt" || fail "redirected, the tool wrote $(od -c "$work/redirected.txt")"
echo "console: Chinese reads back from a code page 437 console, which stays 437; redirected, UTF-8"

# Names in a language the system's code page cannot hold: on an English system (C.UTF-8 here)
# a Chinese folder, port and input all work, and the printer gets the same bytes.
mkdir -p "$work/收银"
printf '%s' "$receipt" >"$work/收银/票据.txt"
wine "$build/kestrava-print.exe" --port "$(winepath -w "$work/收银")\票据.prn" \
  "$(winepath -w "$work/收银/票据.txt")" 2>"$work/names.err" ||
  fail "a Chinese path did not print: $(cat "$work/names.err")"
cmp "$work/收银/票据.prn" "$work/expected.prn" || fail "a Chinese path got other bytes"
# On a Chinese system every name comes back in the UTF-8 of the text around it.
status_line=$(in_chinese wine "$build/kestrava-print.exe" --status \
  --port "$(winepath -w "$work/收银")\新.prn" 2>/dev/null | tr -d '\r')
iconv -f UTF-8 -t UTF-8 <<<"$status_line" >/dev/null || fail "--status wrote no UTF-8: $status_line"
[[ $status_line == *'\收银\新.prn'$'\t'ready$'\t'* ]] || fail "--status said: $status_line"
in_chinese wine "$build/kestrava-print.exe" --port 'Z:\kestrava-no-such\收银\x.prn' \
  "$(winepath -w "$work/console-receipt.txt")" 2>"$work/names-zh.err" && fail "a missing port printed"
tr -d '\r' <"$work/names-zh.err" | iconv -f UTF-8 -t UTF-8 >/dev/null ||
  fail "the error lines are no UTF-8: $(od -c "$work/names-zh.err")"
grep -qF 'kestrava-print: Z:\kestrava-no-such\收银\x.prn: ' "$work/names-zh.err" ||
  fail "the error line does not name the port: $(cat "$work/names-zh.err")"
echo "names: a Chinese path prints on an English system; a Chinese system's output is all UTF-8"

# The help says what Windows stops a pass with, names no signal Windows has not, offers the
# preview, and is wrapped to the console: redirected to 80 columns, in a console of 64 to that.
wine "$build/kestrava-print.exe" --help >"$work/help.txt" 2>/dev/null
tr -d '\r' <"$work/help.txt" >"$work/help-lf.txt"
help_text=$(tr '\n' ' ' <"$work/help-lf.txt" | tr -s ' ')
[[ $help_text == *'Ctrl+C, Ctrl+Break or closing the console stopped the pass'* ]] ||
  fail "the help does not say what stops a pass on Windows"
grep -qiE 'SIGINT|SIGTERM|SIGHUP' "$work/help-lf.txt" &&
  fail "the help names what Windows has not: $(grep -iE 'SIG' "$work/help-lf.txt")"
grep -qF -- '--preview OUT.png' "$work/help-lf.txt" || fail "the help offers no --preview"
widest=$(python3 -c 'import sys, unicodedata
print(max(sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line.rstrip("\n"))
          for line in open(sys.argv[1], encoding="utf-8")))' "$work/help-lf.txt")
[ "$widest" -le 80 ] || fail "the redirected help has a line of $widest columns"
wine "$build/tests/console_probe.exe" 437:64 0 'Exit status:' \
  "$(winepath -w "$build/kestrava-print.exe")" --help >"$work/console-help.txt" 2>/dev/null ||
  fail "in a console of 64 columns the help reads: $(tr -d '\r' <"$work/console-help.txt")"
echo "help: names Ctrl+C, Ctrl+Break and closing the console, offers the preview; wrapped to the console"

# The installer: silent install, the installed window appears, silent uninstall.
installer=$(ls "$build"/kestrava-*-win64.exe 2>/dev/null | head -n 1)
[ -n "$installer" ] || fail "no installer in $build (cmake --build --preset windows --target package)"
wine "$installer" /S >/dev/null 2>&1
installed="$WINEPREFIX/drive_c/Program Files/Kestrava"
await test -f "$installed/kestrava.exe" || fail "the installer put no kestrava.exe in Program Files"
for tool in kestrava-print.exe kestrava-preview.exe; do
  [ -f "$installed/$tool" ] || fail "the installer put no $tool beside the window"
done
find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Kestrava/Kestrava.lnk' | grep -q . ||
  fail "the installer made no Start-menu shortcut"
wine "$installed/kestrava.exe" >/dev/null 2>&1 &
installed_app=$!
await xdotool search --name "^$title\$" || fail "the installed program showed no window"
click Button 1
wait "$installed_app" || fail "the installed program did not end with status 0"
# The silent install leaves PATH alone.
on_path && fail "the silent install put the program folder on PATH without /ADDTOPATH"
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1
await bash -c "! test -e '$installed/kestrava.exe'" || fail "the uninstaller left kestrava.exe"
await bash -c "! wine reg query 'HKLM\\Software\\Kestrava' >/dev/null 2>&1" ||
  fail "the uninstaller left HKLM\\Software\\Kestrava"
echo "installer: installs the window and both tools under Program Files with a Start-menu shortcut, runs, uninstalls"

# The installer with its window asks which language to speak, the user's own chosen: Chinese on
# a Chinese system, English on another. With no licence of the project's, it shows no licence
# page: after the welcome comes the folder.
installer_says() { probe texts "$1" | tr '\n' '|'; }
in_chinese wine "$installer" >/dev/null 2>&1 &
# The dialog that asks for the language speaks the user's language too.
await probe texts "安装程序语言" || fail "on a Chinese system the language dialog is not Chinese"
[[ $(installer_says "安装程序语言") == *"ComboBox 中文(简体)"* ]] ||
  fail "on a Chinese system the installer offers: $(installer_says "安装程序语言")"
[[ $(installer_says "安装程序语言") == *"请选择一种语言。"* ]] ||
  fail "the language dialog asks in: $(installer_says "安装程序语言")"
xdotool key Return
await bash -c "wine '$build/tests/window_probe.exe' texts Kestrava 2>/dev/null | grep -qF 欢迎使用" ||
  fail "the installer's welcome is not Chinese: $(installer_says Kestrava)"
xdotool key Return
await bash -c "wine '$build/tests/window_probe.exe' texts Kestrava 2>/dev/null | grep -qF 选择安装位置" ||
  fail "after the welcome the installer shows: $(installer_says Kestrava)"
# The foot of its pages names Kestrava and its version, never the tool that made the installer.
version=${installer##*/kestrava-}
version=${version%-win64.exe}
[[ $(installer_says Kestrava) == *"Kestrava $version"* &&
  $(installer_says Kestrava) != *Nullsoft* ]] ||
  fail "the installer's branding line: $(installer_says Kestrava)"
# Escape asks whether to quit, in a box of the installer's own title; Return says yes.
more_windows_than() { [ "$(probe count Kestrava)" -gt "$1" ]; }
windows=$(probe count Kestrava)
xdotool key Escape
await more_windows_than "$windows" || fail "Escape did not ask whether to quit the installer"
xdotool key Return
await bash -c "! pgrep -f '[k]estrava-[0-9.]*-win64[.]exe' >/dev/null" || fail "the installer did not end"
wine "$installer" >/dev/null 2>&1 &
await probe texts "Installer Language" || fail "the installer asked for no language"
[[ $(installer_says "Installer Language") == *"ComboBox English"* ]] ||
  fail "on an English system the installer offers: $(installer_says "Installer Language")"
xdotool key Escape
await bash -c "! pgrep -f '[k]estrava-[0-9.]*-win64[.]exe' >/dev/null" || fail "the installer did not end"
echo "installer: asks for its language, the user's own chosen; no licence page without a licence"

# Installed again into another folder, the earlier copy goes, with the folders its installation
# made; uninstalled, the last copy goes the same way. Nothing is left behind.
drive="$WINEPREFIX/drive_c"
wine "$installer" /S '/D=C:\Shop\Tools\Kestrava' >/dev/null 2>&1
await test -f "$drive/Shop/Tools/Kestrava/kestrava.exe" || fail "the install into C:\Shop failed"
wine "$installer" /S '/D=C:\Till\Kestrava' >/dev/null 2>&1
await test -f "$drive/Till/Kestrava/kestrava.exe" || fail "the install into C:\Till failed"
[ ! -e "$drive/Shop" ] || fail "the earlier copy was left: $(find "$drive/Shop" | head -n 5)"
registered=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava' \
  /v UninstallString 2>/dev/null | tr -d '\r')
[[ $registered == *'C:\Till\Kestrava\Uninstall.exe'* ]] ||
  fail "the uninstaller registered is not the one in C:\Till: $registered"
python3 - "$drive/Till/Kestrava/Uninstall.exe" <<'PYTHON' || fail "Uninstall.exe describes itself as only an installer"
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if "Kestrava setup: installs and removes Kestrava".encode("utf-16-le") in data else 1)
PYTHON
# Into the same folder again: installed over the old copy, which is upgraded in place.
wine "$installer" /S '/D=C:\Till\Kestrava' >/dev/null 2>&1
await test -f "$drive/Till/Kestrava/kestrava-print.exe" || fail "the install over the old copy failed"
wine 'C:\Till\Kestrava\Uninstall.exe' /S >/dev/null 2>&1
await bash -c "! test -e '$drive/Till'" || fail "the uninstaller left C:\Till: $(find "$drive/Till")"
await bash -c "! wine reg query 'HKLM\\Software\\Kestrava' >/dev/null 2>&1" ||
  fail "the uninstaller left HKLM\Software\Kestrava"
echo "installer: a second install replaces the first wherever it was; uninstalling leaves no folder it made"

# With /ADDTOPATH the folder goes on every user's PATH, and the uninstaller takes it off.
wine "$installer" /S /ADDTOPATH >/dev/null 2>&1
await test -f "$installed/kestrava-print.exe" || fail "the second install put no kestrava-print.exe"
await on_path || fail "/ADDTOPATH did not put the program folder on PATH"
wine "$installed/Uninstall.exe" /S >/dev/null 2>&1
await bash -c "! test -e '$installed/kestrava-print.exe'" || fail "the second uninstall left files"
await bash -c "! wine reg query 'HKLM\\Software\\Kestrava' >/dev/null 2>&1" ||
  fail "the second uninstall left HKLM\\Software\\Kestrava"
on_path && fail "the uninstaller left the program folder on PATH"
echo "installer: /ADDTOPATH puts the folder on PATH, the uninstaller takes it off, no key is left"
