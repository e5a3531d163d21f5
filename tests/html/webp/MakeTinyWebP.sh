#!/bin/sh
# Writes tiny.webp: a lossless 4 × 1 WebP image whose pixels (R, G, B, A) are
# (255, 255, 255, 128), (255, 0, 0, 255), (10, 200, 30, 0) and (200, 100, 50, 64).
# -exact keeps the colour of the fully transparent pixel. Needs cwebp (Debian package webp).
set -e
cd "$(dirname "$0")"
pam=$(mktemp)
trap 'rm -f "$pam"' EXIT
printf 'P7\nWIDTH 4\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' > "$pam"
printf '\377\377\377\200\377\000\000\377\012\310\036\000\310\144\062\100' >> "$pam"
cwebp -quiet -lossless -exact "$pam" -o tiny.webp
