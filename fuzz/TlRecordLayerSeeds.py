#!/usr/bin/env python3
"""Writes the seed corpus of TlRecordLayerFuzz: valid and damaged records for each of the
target's key configurations (the keys are the target's fixed ones), protected here with
python3-cryptography. Run from the repository root: python3 fuzz/TlRecordLayerSeeds.py"""
import hmac, hashlib, os, struct
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

OUT = os.path.join(os.path.dirname(__file__), 'corpus', 'TlRecordLayer')
KEY16, KEY32 = b'\x11' * 16, b'\x11' * 32

def hdr(t, v, n): return bytes([t, 3, v]) + struct.pack('>H', n)
def seq(n): return struct.pack('>Q', n)

def cbc(s, t, data):
    mac = hmac.new(b'\x33' * 32, seq(s) + hdr(t, 3, len(data)) + data, hashlib.sha256).digest()
    plain = data + mac
    p = (16 - (len(plain) + 1) % 16) % 16
    plain += bytes([p]) * (p + 1)
    iv = os.urandom(16)
    e = Cipher(algorithms.AES(KEY16), modes.CBC(iv)).encryptor()
    body = iv + e.update(plain) + e.finalize()
    return hdr(t, 3, len(body)) + body

def rc4(records):
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
    except ImportError:
        ARC4 = algorithms.ARC4
    e = Cipher(ARC4(KEY16), mode=None).encryptor()
    out = b''
    for s, (t, data) in enumerate(records):
        mac = hmac.new(b'\x33' * 20, seq(s) + hdr(t, 1, len(data)) + data, hashlib.sha1).digest()
        body = e.update(data + mac)
        out += hdr(t, 1, len(body)) + body
    return out

def gcm12(s, t, data):
    explicit = os.urandom(8)
    ct = AESGCM(KEY16).encrypt(b'\x22' * 4 + explicit, data, seq(s) + hdr(t, 3, len(data)))
    return hdr(t, 3, 8 + len(ct)) + explicit + ct

def xor_nonce(iv, s): return bytes(a ^ b for a, b in zip(iv, b'\0' * 4 + seq(s)))

def chacha12(s, t, data):
    ct = ChaCha20Poly1305(KEY32).encrypt(xor_nonce(b'\x22' * 12, s), data, seq(s) + hdr(t, 3, len(data)))
    return hdr(t, 3, len(ct)) + ct

def tls13(s, t, data, pad=0):
    inner = data + bytes([t]) + b'\0' * pad
    ct = AESGCM(KEY16).encrypt(xor_nonce(b'\x22' * 12, s), inner, hdr(23, 3, len(inner) + 16))
    return hdr(23, 3, len(ct)) + ct

HS = bytes([2, 0, 0, 6, 3, 3, 1, 2, 3, 4]) + bytes([11, 0, 0, 3, 0, 0, 0])
seeds = {
    'plain-handshake': bytes([0x80, 0]) + hdr(22, 3, len(HS)) + HS,
    'plain-split': bytes([0x80, 0]) + hdr(22, 3, 5) + HS[:5] + hdr(22, 3, len(HS) - 5) + HS[5:],
    'plain-appdata-alert': bytes([0, 1]) + hdr(23, 3, 3) + b'abc' + hdr(21, 3, 2) + b'\x01\x00',
    'plain-ccs': bytes([0x80, 0]) + hdr(20, 3, 1) + b'\x01',
    'plain-overflow': bytes([0, 0]) + hdr(22, 3, 0x4801),
    'cbc': bytes([1, 0]) + cbc(0, 23, b'hello') + cbc(1, 22, HS) + cbc(2, 23, b''),
    'rc4': bytes([2, 0]) + rc4([(23, b'hello'), (22, HS), (23, b'')]),
    'gcm12': bytes([3, 0]) + gcm12(0, 23, b'hello') + gcm12(1, 22, HS),
    'chacha12': bytes([4, 0]) + chacha12(0, 23, b'hello') + chacha12(1, 21, b'\x01\x00'),
    'tls13': bytes([5, 0]) + tls13(0, 23, b'hello') + tls13(1, 22, HS, pad=5) + tls13(2, 21, b'\x01\x00'),
    'tls13-handshake': bytes([0x85, 0]) + hdr(20, 3, 1) + b'\x01' + tls13(0, 22, HS),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
