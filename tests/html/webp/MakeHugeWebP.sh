#!/bin/sh
# Writes huge.webp: a lossless 9000 x 9000 WebP image of one colour, 3 KB that decode to
# 324 MB. The PNG it is made from is written by Python's zlib, one row at a time.
# Needs cwebp (Debian package webp) and python3.
set -e
cd "$(dirname "$0")"
png=$(mktemp)
trap 'rm -f "$png"' EXIT
python3 - "$png" <<'PY'
import struct, sys, zlib
w = h = 9000
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
c = zlib.compressobj(9)
row = b'\0' + bytes([30, 120, 200]) * w
data = b''.join(c.compress(row) for _ in range(h)) + c.flush()
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
PY
cwebp -quiet -lossless -z 9 "$png" -o huge.webp
