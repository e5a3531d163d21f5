#!/usr/bin/python3
"""Writes to standard output a PEM bundle of distinct self-signed CA certificates, as a large trust store holds:
each its own subject and serial number, all under one key (making a key per certificate would
cost the most of the time and change nothing a store keeps of them).

    bulk_certificates.py <count> <ec|rsa>

The certificates are made with Python's cryptography package, independently of the code they
test."""

import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID


def main():
    count, kind = int(sys.argv[1]), sys.argv[2]
    if kind == "ec":
        key = ec.generate_private_key(ec.SECP256R1())
    elif kind == "rsa":
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    else:
        raise SystemExit("key kind must be ec or rsa")
    public = key.public_key()
    ski = x509.SubjectKeyIdentifier.from_public_key(public)
    now = datetime.datetime.now(datetime.timezone.utc)
    out = sys.stdout.buffer
    for i in range(count):
        name = x509.Name([
            x509.NameAttribute(NameOID.COUNTRY_NAME, "DE"),
            x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Bulk Trust Services"),
            x509.NameAttribute(NameOID.COMMON_NAME, "Bulk Root %d" % i),
        ])
        certificate = (
            x509.CertificateBuilder()
            .subject_name(name)
            .issuer_name(name)
            .public_key(public)
            .serial_number(i + 1)
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=3650))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .add_extension(
                x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                              data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                              encipher_only=False, decipher_only=False),
                critical=True)
            .add_extension(ski, critical=False)
            .sign(key, hashes.SHA256())
        )
        out.write(certificate.public_bytes(serialization.Encoding.PEM))


if __name__ == "__main__":
    main()
