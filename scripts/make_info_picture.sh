#!/usr/bin/env bash
# Draws the picture of the About dialog (300 x 195 pixels): a small satellite
# with two solar wings over the curve of the earth. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=ui/resources/info.png
convert -size 300x195 gradient:'#02061a-#0d2350' \
  -fill white \
  -draw 'point 20,14 point 57,40 point 95,9 point 140,28 point 171,12 point 230,22 point 268,48 point 287,10 point 33,70 point 250,80 point 12,110 point 205,57 point 118,60' \
  -fill '#1b5fae' -stroke '#6fb3ff' -strokewidth 3 -draw 'circle 150,520 150,150' \
  -stroke none -fill '#2f8a4a' \
  -draw 'ellipse 95,178 38,14 0,360' -draw 'ellipse 205,170 30,10 0,360' -draw 'ellipse 150,190 20,8 0,360' \
  -fill 'rgba(255,255,255,0.55)' -draw 'ellipse 60,165 26,5 0,360' -draw 'ellipse 240,184 34,6 0,360' \
  -stroke '#c8ccd4' -strokewidth 2 -draw 'line 112,72 126,72' -draw 'line 174,72 188,72' \
  -stroke '#9aa6c0' -strokewidth 1 -fill '#23407a' -draw 'rectangle 64,60 112,84' -draw 'rectangle 188,60 236,84' \
  -stroke '#5d7bb8' -draw 'line 76,60 76,84' -draw 'line 88,60 88,84' -draw 'line 100,60 100,84' \
  -draw 'line 200,60 200,84' -draw 'line 212,60 212,84' -draw 'line 224,60 224,84' \
  -draw 'line 64,72 112,72' -draw 'line 188,72 236,72' \
  -stroke '#8a6a10' -fill '#d8aa2c' -draw 'rectangle 126,56 174,88' \
  -stroke '#c8ccd4' -strokewidth 2 -draw 'line 150,56 150,40' -fill '#e8e8e8' -draw 'circle 150,38 150,35' \
  -stroke none -fill 'rgba(255,255,255,0.35)' -draw 'rectangle 130,60 142,84' \
  -fill '#dfe6f5' -pointsize 13 -font DejaVu-Sans-Bold -annotate +12+188 'QUORVAT' \
  -depth 8 -strip "$out"
identify "$out"
