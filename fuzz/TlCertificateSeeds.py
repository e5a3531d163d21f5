#!/usr/bin/env python3
"""Writes the seeds of the certificate fuzz targets (TlASN1Certificate, TlCertificateImport)
for two classes of hostile certificate, made here with python3-cryptography: extensions with
many empty entries (cRLDistributionPoints of empty DistributionPoints, subjectAltName of
empty dNSNames; the checks scale them up to a quarter of a million octets) and validity
times that do not parse (a colon among the digits, a leap second, the engine's epoch as
notAfter). Run from the repository root: python3 fuzz/TlCertificateSeeds.py"""
import datetime, os, subprocess, tempfile
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

CORPUS = os.path.join(os.path.dirname(__file__), 'corpus')
ENTRIES = 64


def der(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    length = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([tag, 0x80 | len(length)]) + length + content


KEY = ec.generate_private_key(ec.SECP256R1())
NAME = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'localhost')])


def certificate(extensions, not_after=datetime.datetime(2049, 12, 31, 23, 59, 59)):
    b = (x509.CertificateBuilder().subject_name(NAME).issuer_name(NAME).public_key(KEY.public_key())
         .serial_number(0x1001).not_valid_before(datetime.datetime(2020, 1, 1)).not_valid_after(not_after))
    for oid, value in extensions:
        b = b.add_extension(x509.UnrecognizedExtension(ObjectIdentifier(oid), value), False)
    return b.sign(KEY, hashes.SHA256())


def resigned(cert, old, new):
    """The certificate with old replaced by new (same length) in its TBSCertificate, signed again."""
    tbs = cert.tbs_certificate_bytes
    assert tbs.count(old) == 1 and len(old) == len(new)
    tbs = tbs.replace(old, new)
    signature = KEY.sign(tbs, ec.ECDSA(hashes.SHA256()))
    algorithm = der(0x30, der(0x06, bytes.fromhex('2a8648ce3d040302')))
    return der(0x30, tbs + algorithm + der(0x03, b'\x00' + signature))


points = der(0x30, b'\x30\x00' * ENTRIES)
names = der(0x30, b'\x82\x00' * ENTRIES + der(0x82, b'localhost'))
plain = certificate([])
seeds = {
    'crldp-empty-points.der': certificate([('2.5.29.31', points)]).public_bytes(serialization.Encoding.DER),
    'san-empty-names.der': certificate([('2.5.29.17', names)]).public_bytes(serialization.Encoding.DER),
    'notafter-colon.der': resigned(plain, b'491231235959Z', b'3:1231235959Z'),
    'notafter-leap-second.der': resigned(plain, b'491231235959Z', b'491231235960Z'),
    'notafter-epoch.der': resigned(certificate([], datetime.datetime(2050, 1, 1)), b'20500101000000Z', b'18991230000000Z'),
}
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(data)
# Extensions as the chain check meets them: values the decoder cannot read in an extension
# nothing depends on (authorityInfoAccess) and in one validation reads (keyUsage), one
# extension twice (a second subjectAltName, written under the issuer-alternative-name OID of
# the same length and renamed), a well-formed subjectDirectoryAttributes (a SEQUENCE of
# attributes), and an RSASSA-PSS key whose parameters bind its signatures (made with the
# openssl command, self-signed with them).
integer = der(0x02, b'\x01')
san = der(0x30, der(0x82, b'localhost'))
twice = certificate([('2.5.29.17', san), ('2.5.29.18', san)])
sda = der(0x30, der(0x30, der(0x06, bytes.fromhex('2b06010505070901')) + der(0x31, der(0x18, b'19700101000000Z'))))
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa-pss', '-pkeyopt', 'rsa_keygen_bits:1024',
                    '-pkeyopt', 'rsa_pss_keygen_md:sha256', '-pkeyopt', 'rsa_pss_keygen_saltlen:32', '-nodes',
                    '-subj', '/CN=localhost', '-days', '10000', '-keyout', os.path.join(tmp, 'k.pem'),
                    '-outform', 'DER', '-out', os.path.join(tmp, 'c.der')], check=True, capture_output=True)
    with open(os.path.join(tmp, 'c.der'), 'rb') as f:
        pss = f.read()
checks = {
    'ext-undecodable-aia.der': certificate([('1.3.6.1.5.5.7.1.1', integer)]).public_bytes(serialization.Encoding.DER),
    'ext-undecodable-key-usage.der': certificate([('2.5.29.15', integer)]).public_bytes(serialization.Encoding.DER),
    'ext-san-twice.der': resigned(twice, bytes.fromhex('0603551d12'), bytes.fromhex('0603551d11')),
    'ext-subject-directory-attributes.der': certificate([('2.5.29.9', sda)]).public_bytes(serialization.Encoding.DER),
    'key-rsassa-pss-restricted.der': pss,
}
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, data in checks.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(data)
with open(os.path.join(CORPUS, 'TlASN1Certificate', 'ext-57-directory-attributes.bin'), 'wb') as f:
    f.write(bytes([57]) + sda)
# The ASN.1 target also matches an extension's value alone, its description chosen by the
# first octet (58: cRLDistributionPoints, 56: subjectAltName).
for name, description, value in (('ext-58-empty-points.bin', 58, points), ('ext-56-empty-names.bin', 56, names)):
    with open(os.path.join(CORPUS, 'TlASN1Certificate', name), 'wb') as f:
        f.write(bytes([description]) + value)
