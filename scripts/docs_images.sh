#!/usr/bin/env bash
# Makes the README's pictures: docs/window.png, the real program in a virtual X display cropped to
# its window, and docs/receipt.png, the preview of the sample receipt.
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
build/release/kestrava-print --preview docs/receipt.png samples/receipt.txt
echo "Wrote docs/receipt.png"
