#!/usr/bin/python3
# Writes certificate chains that a server sends in one Certificate message the TLS client
# accepts (at most 256 KB), for the detail panel's tests and benchmark: for each KIND,
# DIR/KIND/leaf.pem, key.pem (the leaf's key), chain.pem (the intermediate), and names.json
# (the texts put into the certificates, for a test to look for).
#
#   hostile_certificate.py DIR KIND...
#
# KIND:
#   ordinary  a leaf for two names from a CA of ordinary names
#   sans      10,000 DNS names, the first two markup-like
#   names     a leaf whose common name is markup with quotes, an unclosed right-to-left
#             override, Hebrew and 15,000 combining marks on one letter; an intermediate
#             whose common name holds stray and open bidi controls and a 64 KB word
#   hex       an otherName holding 120 KB of binary data before 2,000 DNS names of 55
#             characters
import datetime
import json
import os
import sys
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

warnings.simplefilter("ignore")


def attr(oid, value):
    # Names beyond the lengths RFC 5280 suggests are what these chains are about.
    return x509.NameAttribute(oid, value, _validate=False)


def name(**parts):
    oids = {"cn": NameOID.COMMON_NAME, "o": NameOID.ORGANIZATION_NAME, "ou": NameOID.ORGANIZATIONAL_UNIT_NAME}
    return x509.Name([attr(oids[k], v) for k, v in parts.items()])


MARKUP = ('<img src=x onerror="alert(1)">&amp; "quoted" \'single\' </td></tr></table>'
          '<div id="tab-history">fake tab</div><script>alert(2)</script><!--')
RLO, RLI, PDI, RLE = "\u202e", "\u2067", "\u2069", "\u202b"

now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def cert(subject, issuer, key, signer, serial, ca, extensions=()):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
         .serial_number(serial).not_valid_before(now - datetime.timedelta(days=1))
         .not_valid_after(now + datetime.timedelta(days=90))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    for e in extensions:
        b = b.add_extension(e, critical=False)
    return b.sign(signer, hashes.SHA256())


def make(out, kind):
    leaf_name = name(cn="shop.example.test", o="Example Shop Ltd")
    inter_name = name(cn="Example Issuing CA 2", o="Example Trust Services")
    root_name = name(cn="Example Root CA", o="Example Trust Services")
    sans = [x509.DNSName("shop.example.test"), x509.DNSName("www.shop.example.test")]
    names = {}
    if kind == "sans":
        sans = [x509.DNSName("<b>bold</b>.example"), x509.DNSName('a&b"c\'d.example')]
        sans += [x509.DNSName("h%05d.hostile.example" % i) for i in range(10000 - 2)]
        names = {"first": "h00000.hostile.example", "markup": "<b>bold</b>.example", "quotes": 'a&b"c\'d.example'}
    elif kind == "names":
        # Only one value of each name reaches the panel (the common name, shown as subject,
        # issuer and in the chain), so each holds several classes.
        hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"
        marks = "Z" + "".join(chr(0x0300 + i % 0x70) for i in range(15000))
        leaf_cn = MARKUP + " " + RLO + "evil.example " + hebrew + " " + marks
        leaf_name = name(cn=leaf_cn, o="Example Shop Ltd")
        long_word = "".join(chr(ord("A") + i % 26) for i in range(64000))
        inter_cn = PDI + PDI + "Intermediate " + RLI + "open isolate " + RLE + "open embedding " + RLO + long_word
        inter_name = name(cn=inter_cn, o="Example Trust Services")
        names = {"leaf_cn": leaf_cn, "marks": marks, "hebrew": hebrew, "inter_cn": inter_cn, "long_word": long_word}
    elif kind == "hex":
        # An OCTET STRING of 120 KB of all byte values as the value of an otherName, first of the
        # names.
        blob = bytes(i * 7 % 256 for i in range(120 * 1024))
        der = b"\x04\x83" + len(blob).to_bytes(3, "big") + blob
        sans = [x509.OtherName(x509.ObjectIdentifier("1.3.6.1.4.1.55555.1"), der)]
        sans += [x509.DNSName("san-%05d.a-label-of-some-forty-characters-long.example" % i) for i in range(2000)]
        names = {"first": "san-00000.a-label-of-some-forty-characters-long.example", "oid": "1.3.6.1.4.1.55555.1"}
    elif kind != "ordinary":
        sys.exit("unknown kind " + kind)

    root_key, inter_key, leaf_key = (ec.generate_private_key(ec.SECP256R1()) for _ in range(3))
    inter = cert(inter_name, root_name, inter_key, root_key, 2, True)
    leaf = cert(leaf_name, inter_name, leaf_key, inter_key, 0x1F2E3D4C5B6A79881726354453627180, False,
                [x509.SubjectAlternativeName(sans)])
    der = serialization.Encoding.DER
    if len(leaf.public_bytes(der)) + len(inter.public_bytes(der)) > 250 * 1024:
        sys.exit("the chain does not fit in one Certificate message")

    pem = serialization.Encoding.PEM
    with open(out + "/leaf.pem", "wb") as f:
        f.write(leaf.public_bytes(pem))
    with open(out + "/chain.pem", "wb") as f:
        f.write(inter.public_bytes(pem))
    with open(out + "/key.pem", "wb") as f:
        f.write(leaf_key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    with open(out + "/names.json", "w", encoding="utf-8") as f:
        json.dump(names, f)


for kind in sys.argv[2:]:
    os.makedirs(sys.argv[1] + "/" + kind, exist_ok=True)
    make(sys.argv[1] + "/" + kind, kind)
