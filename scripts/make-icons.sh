#!/usr/bin/env bash
# Draws the program's icon at the sizes the desktop asks for, from the same
# shapes as resources/icons/velmora.svg (a blue rounded square with a white V).
# Needs ImageMagick. The PNGs are committed; run this after changing the shapes.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 48 64 128 256; do
  convert -size 256x256 xc:none -fill '#2b6cb0' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill white -draw 'polygon 60,52 102,52 128,158 154,52 196,52 148,204 108,204' \
    -resize "${size}x${size}" -strip "velmora-$size.png"
done
