#!/usr/bin/env bash
# Draws the program's icon, the satellite of the About picture over the curve
# of the earth, as a scalable SVG and renders the 48 and 256 pixel PNGs of the
# hicolor theme from it. Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
id=example.kelvane.Quorvat
out=packaging/icons
mkdir -p "$out/scalable" "$out/48x48" "$out/256x256"
cat >"$out/scalable/$id.svg" <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#02061a"/>
      <stop offset="1" stop-color="#0d2350"/>
    </linearGradient>
    <clipPath id="tile">
      <rect x="8" y="8" width="240" height="240" rx="40"/>
    </clipPath>
  </defs>
  <g clip-path="url(#tile)">
    <rect x="8" y="8" width="240" height="240" fill="url(#sky)"/>
    <circle cx="128" cy="470" r="280" fill="#1b5fae" stroke="#6fb3ff" stroke-width="8"/>
    <ellipse cx="80" cy="226" rx="40" ry="14" fill="#2f8a4a"/>
    <ellipse cx="184" cy="218" rx="32" ry="11" fill="#2f8a4a"/>
    <circle cx="52" cy="44" r="3" fill="#ffffff"/>
    <circle cx="206" cy="36" r="3" fill="#ffffff"/>
    <circle cx="226" cy="132" r="2.5" fill="#ffffff"/>
    <circle cx="30" cy="140" r="2.5" fill="#ffffff"/>
  </g>
  <g stroke-linejoin="round">
    <line x1="128" y1="82" x2="128" y2="50" stroke="#c8ccd4" stroke-width="6"/>
    <circle cx="128" cy="46" r="9" fill="#e8e8e8" stroke="#c8ccd4" stroke-width="3"/>
    <line x1="76" y1="120" x2="180" y2="120" stroke="#c8ccd4" stroke-width="8"/>
    <rect x="20" y="92" width="64" height="56" fill="#23407a" stroke="#9aa6c0" stroke-width="4"/>
    <rect x="172" y="92" width="64" height="56" fill="#23407a" stroke="#9aa6c0" stroke-width="4"/>
    <path d="M41 92v56M62 92v56M20 120h64M193 92v56M214 92v56M172 120h64" stroke="#5d7bb8" stroke-width="3"/>
    <rect x="94" y="82" width="68" height="76" rx="4" fill="#d8aa2c" stroke="#8a6a10" stroke-width="4"/>
    <rect x="102" y="90" width="16" height="60" fill="#ffffff" fill-opacity="0.35"/>
  </g>
</svg>
SVG
for size in 48 256; do
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$out/${size}x${size}/$id.png" "$out/scalable/$id.svg"
done
file "$out"/*/"$id".png
