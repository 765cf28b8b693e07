#!/usr/bin/env bash
# Makes the README's pictures from the real programs: docs/window.png, the Qt window in a virtual
# X display cropped to its client area; docs/window-windows.png, the Windows window under Wine,
# taken by the end-to-end test; and docs/receipt.png and docs/receipt-windows.png, the sample
# receipt as each system's preview draws it.
set -euo pipefail
cd "$(dirname "$0")/.."
for package in xvfb imagemagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    { [ "$(id -u)" -eq 0 ] && sudo=() || sudo=(sudo); "${sudo[@]}" apt-get install -y -qq "$package"; }
done
cmake --preset release >/dev/null
cmake --build --preset release

display=:97
width=1024
height=768
Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display build/release/kestrava &
app=$!
sleep 2
mkdir -p docs
# Without a window manager the window has no frame and sits centred on the screen.
DISPLAY=$display import -window root -crop "470x332+$(((width - 470) / 2))+$(((height - 332) / 2))" \
  +repage docs/window.png
kill $app
echo "Wrote docs/window.png"

cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --build --preset windows --target package
tests/wine/window_e2e.sh build/windows build/release/kestrava-print \
  --screenshot "$PWD/docs/window-windows.png" >/dev/null
echo "Wrote docs/window-windows.png"

build/release/kestrava-print --preview docs/receipt.png samples/receipt.txt
echo "Wrote docs/receipt.png"
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
wine build/windows/kestrava-print.exe --preview "$(winepath -w docs)\\receipt-windows.png" \
  "$(winepath -w samples/receipt.txt)"
rm -rf "$WINEPREFIX"
echo "Wrote docs/receipt-windows.png"
