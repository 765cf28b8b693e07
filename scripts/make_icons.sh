#!/usr/bin/env bash
# Makes the icon's pictures from icons/kestrava.svg: a PNG for each size of the hicolor theme, and
# the Windows icon holding them all. The outputs are kept in the repository, so that building
# needs no image tools; run this again after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in rsvg-convert:librsvg2-bin icotool:icoutils; do
  command -v "${tool%%:*}" >/dev/null || {
    [ "$(id -u)" -eq 0 ] && sudo=() || sudo=(sudo)
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${tool##*:}"
  }
done
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" icons/kestrava.svg -o "icons/kestrava-$size.png"
  echo "icons/kestrava-$size.png"
done
# The largest size is kept as PNG inside the icon, as Windows allows, the rest as bitmaps.
icotool --create --output=icons/kestrava.ico icons/kestrava-{16,24,32,48}.png \
  --raw=icons/kestrava-256.png
echo icons/kestrava.ico
