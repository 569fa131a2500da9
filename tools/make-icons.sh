#!/usr/bin/env bash
# Draws the program icon (an ink drop resting on a slate tile) once at 1024 px and
# scales it to the seven square sizes the program embeds. Run by hand after a
# change; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/../config/icons"
convert -size 1024x1024 xc:none \
  -fill '#1f3a44' -draw 'roundrectangle 48,48 975,975 200,200' \
  -fill '#2d5866' -draw 'roundrectangle 48,48 975,560 200,200' \
  -fill '#1f3a44' -draw 'rectangle 48,400 975,560' \
  -fill '#f4efe4' -draw 'path "M 512,190 C 512,190 300,480 300,610 A 212,212 0 0 0 724,610 C 724,480 512,190 512,190 Z"' \
  -fill '#1f3a44' -draw 'ellipse 560,640 60,80 0,360' \
  source.png
for size in 16 24 32 48 64 128 256; do
  convert source.png -filter Lanczos -resize ${size}x${size} -strip PNG32:${size}x${size}.png
done
