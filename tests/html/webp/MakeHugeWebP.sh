#!/bin/sh
# Writes huge.webp and largest.webp: lossless WebP images of one colour (R, G, B = 30, 120,
# 200) a few bytes long that decode to hundreds of megabytes: huge.webp 9000 x 9000 (324 MB,
# beyond what the canvas decodes), largest.webp 8192 x 8192 (256 MB, the largest picture it
# decodes). The PNGs they are made from are written by Python's zlib, one row at a time.
# Needs cwebp (Debian package webp) and python3.
set -e
cd "$(dirname "$0")"
png=$(mktemp)
trap 'rm -f "$png"' EXIT
# make SIDE EFFORT OUTPUT
make() {
  python3 - "$png" "$1" <<'PY'
import struct, sys, zlib
w = h = int(sys.argv[2])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
c = zlib.compressobj(9)
row = b'\0' + bytes([30, 120, 200]) * w
data = b''.join(c.compress(row) for _ in range(h)) + c.flush()
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
PY
  cwebp -quiet -lossless -z "$2" "$png" -o "$3"
}
make 9000 9 huge.webp
make 8192 0 largest.webp
