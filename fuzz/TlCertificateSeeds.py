#!/usr/bin/env python3
"""Writes the seeds of the certificate fuzz targets (TlASN1Certificate, TlCertificateImport)
for two classes of hostile certificate, made here with python3-cryptography: extensions with
many empty entries (cRLDistributionPoints of empty DistributionPoints, subjectAltName of
empty dNSNames; the checks scale them up to a quarter of a million octets) and validity
times that do not parse (a colon among the digits, a leap second, the engine's epoch as
notAfter); then the shapes the chain check judges (see below). Run from the repository
root: python3 fuzz/TlCertificateSeeds.py"""
import base64, datetime, os, subprocess, tempfile
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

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
# Shapes the chain check judges since: a path (leaf, then the CA above it, in one PEM file)
# whose CA permits URIs below one domain and e-mail addresses below another and excludes
# URIs below a third, with a leaf whose URIs have users, ports, fragments, queries, an
# address or no host at all, and whose subject holds an e-mail address beside its DNS
# name; a certificate of version 1 that carries extensions, one whose version is a
# negative INTEGER of two octets (-256) that carries them, and one whose version 3 is
# written with a redundant leading octet (00 02); one whose RSASSA-PSS signature
# algorithm has no parameters (signed with those its absence would stand for); and one
# whose EC key is no point of its curve.


def elements(content):
    out, i = [], 0
    while i < len(content):
        length, header = content[i + 1], 2
        if length & 0x80:
            octets = length & 0x7f
            length, header = int.from_bytes(content[i + 2:i + 2 + octets], 'big'), 2 + octets
        out.append(content[i:i + header + length])
        i += header + length
    return out


def inner(element):
    return element[(2 + (element[1] & 0x7f) if element[1] & 0x80 else 2):]


def signed_again(cert, edit, sign, algorithm):
    """The certificate with its TBSCertificate's fields changed by edit, signed again."""
    fields = elements(inner(cert.tbs_certificate_bytes))
    edit(fields)
    tbs = der(0x30, b''.join(fields))
    return der(0x30, tbs + algorithm(fields) + der(0x03, b'\x00' + sign(tbs)))


ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'Constrained CA')])
ca_key = ec.generate_private_key(ec.SECP256R1())
ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
      .serial_number(0x2001).not_valid_before(datetime.datetime(2020, 1, 1))
      .not_valid_after(datetime.datetime(2049, 12, 31))
      .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
      .add_extension(x509.NameConstraints(
          permitted_subtrees=[x509.UniformResourceIdentifier('.example.test'), x509.RFC822Name('.example.test')],
          excluded_subtrees=[x509.UniformResourceIdentifier('.bad.example.test')]), True)
      .sign(ca_key, hashes.SHA256()))
uris = ['https://status@www.example.test:8443/now', 'https://WWW.EXAMPLE.TEST#now', 'https://example.test/',
        'https://www.example.test@elsewhere.test/', 'urn:example:now', 'https://127.0.0.1/', 'https://[::1]:443/',
        'https://www.example.test?q', 'https://x.bad.example.test/', 'https:///www.example.test', 'HTTPS://a.example.test.']
leaf = (x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'localhost'),
                                 x509.NameAttribute(NameOID.EMAIL_ADDRESS, 'ops@outside.test')]))
        .issuer_name(ca_name).public_key(KEY.public_key()).serial_number(0x2002)
        .not_valid_before(datetime.datetime(2020, 1, 1)).not_valid_after(datetime.datetime(2049, 12, 31))
        .add_extension(x509.SubjectAlternativeName([x509.DNSName('localhost')] +
                                                   [x509.UniformResourceIdentifier(u) for u in uris]), False)
        .sign(ca_key, hashes.SHA256()))
ecdsa = der(0x30, der(0x06, bytes.fromhex('2a8648ce3d040302')))


def version_one(fields):
    del fields[0]  # the version, which then reads as 1


def version_minus_256(fields):
    fields[0] = der(0xa0, der(0x02, b'\xff\x00'))


def version_padded(fields):
    fields[0] = der(0xa0, der(0x02, b'\x00\x02'))


def off_curve(fields):
    algorithm, point = elements(inner(fields[6]))
    point = bytearray(inner(point))
    point[-1] ^= 1
    fields[6] = der(0x30, algorithm + der(0x03, bytes(point)))


rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
pss_signed = (x509.CertificateBuilder().subject_name(NAME).issuer_name(NAME).public_key(rsa_key.public_key())
              .serial_number(0x2003).not_valid_before(datetime.datetime(2020, 1, 1))
              .not_valid_after(datetime.datetime(2049, 12, 31))
              .sign(rsa_key, hashes.SHA256(),
                    rsa_padding=padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32)))
pss_bare = der(0x30, der(0x06, bytes.fromhex('2a864886f70d01010a')))


def no_parameters(fields):
    fields[2] = pss_bare


shapes = {
    'path-uri-and-email-constraints.pem': leaf.public_bytes(serialization.Encoding.PEM) +
                                          ca.public_bytes(serialization.Encoding.PEM),
    'version1-with-extensions.der': signed_again(
        certificate([('2.5.29.17', san)]), version_one, lambda tbs: KEY.sign(tbs, ec.ECDSA(hashes.SHA256())),
        lambda fields: ecdsa),
    'version-negative-with-extensions.der': signed_again(
        certificate([('2.5.29.17', san)]), version_minus_256, lambda tbs: KEY.sign(tbs, ec.ECDSA(hashes.SHA256())),
        lambda fields: ecdsa),
    'version-padded-with-extensions.der': signed_again(
        certificate([('2.5.29.17', san)]), version_padded, lambda tbs: KEY.sign(tbs, ec.ECDSA(hashes.SHA256())),
        lambda fields: ecdsa),
    'rsassa-pss-no-parameters.der': signed_again(
        pss_signed, no_parameters,
        lambda tbs: rsa_key.sign(tbs, padding.PSS(mgf=padding.MGF1(hashes.SHA1()), salt_length=20), hashes.SHA1()),
        lambda fields: pss_bare),
    'key-ec-off-curve.der': signed_again(
        plain, off_curve, lambda tbs: KEY.sign(tbs, ec.ECDSA(hashes.SHA256())), lambda fields: ecdsa),
}
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, data in shapes.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(data)
# What a certificate entry and the values the verdict rests on hold beyond one certificate's
# DER: a certificate followed by 05 00; one whose extensions' explicit tag has an indefinite
# length; one whose extended key usage writes serverAuth with a redundant octet; one whose
# basic constraints hold an element after cA; one whose RSASSA-PSS parameters hold an
# element after the salt length (each signed again as it stands).


def extensions_indefinite(fields):
    fields[-1] = b'\xa3\x80' + inner(fields[-1]) + b'\x00\x00'


def pss_after_salt(fields):
    oid, parameters = elements(inner(fields[2]))
    fields[2] = der(0x30, oid + der(0x30, inner(parameters) + der(0xa4, der(0x02, b'\x01'))))


server_auth = elements(inner(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]).public_bytes()))[0]
padded_server_auth = der(0x06, inner(server_auth)[:1] + b'\x80' + inner(server_auth)[1:])
strict = {
    'entry-trailing-null.der': plain.public_bytes(serialization.Encoding.DER) + b'\x05\x00',
    'extensions-indefinite.der': signed_again(
        certificate([('2.5.29.17', san)]), extensions_indefinite, lambda tbs: KEY.sign(tbs, ec.ECDSA(hashes.SHA256())),
        lambda fields: ecdsa),
    'ext-eku-padded.der': certificate([('2.5.29.37', der(0x30, padded_server_auth))]).public_bytes(
        serialization.Encoding.DER),
    'ext-basic-constraints-after-ca.der': certificate([('2.5.29.19', der(0x30, b'\x01\x01\xff\x05\x00'))]).public_bytes(
        serialization.Encoding.DER),
    'rsassa-pss-after-salt.der': signed_again(
        pss_signed, pss_after_salt,
        lambda tbs: rsa_key.sign(tbs, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32), hashes.SHA256()),
        lambda fields: fields[2]),
}
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, data in strict.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(data)
# A bundle as openssl's tools write one: a CRL and a private key before the certificates, a
# comment holding a begin marker, the plain certificate in the trusted form with every element
# its settings may hold (trusted uses, rejected uses, an alias, a key identifier, other
# settings), then under the old "X509 CERTIFICATE" label; and the trusted form alone.


def pem(label, data):
    text = base64.b64encode(data).decode()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return ('-----BEGIN %s-----\n%s\n-----END %s-----\n' % (label, '\n'.join(lines), label)).encode()


def uses(*dotted):
    """A SEQUENCE OF OBJECT IDENTIFIER of extended key usages."""
    return x509.ExtendedKeyUsage([ObjectIdentifier(o) for o in dotted]).public_bytes()


plain_der = plain.public_bytes(serialization.Encoding.DER)
settings = der(0x30, uses('1.3.6.1.5.5.7.3.1', '1.3.6.1.5.5.7.3.2') + der(0xa0, inner(uses('2.5.29.37.0'))) +
               der(0x0c, b'Trusted root') + der(0x04, b'\x01\x02\x03\x04') + der(0xa1, ecdsa))
trusted = pem('TRUSTED CERTIFICATE', plain_der + settings)
key = KEY.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
# What openssl reads although it is not DER, behind a byte-order mark: settings whose length
# is in long form, with an alias in Latin-1 and bytes after them; then settings it cannot read
# (the alias before the rejected uses), and a block whose Base64 begins on its begin line.
rejected = der(0xa0, inner(uses('1.3.6.1.5.5.7.3.1')))
latin1 = der(0x0c, b'Racine \xe9')
body = rejected + latin1
not_der = b'\x30\x81' + bytes([len(body)]) + body + b'\x05\x00'
begun_on_begin_line = pem('CERTIFICATE', plain_der).replace(b'-----\n', b'-----', 1)
bundles = {
    'bundle-trusted-form.pem': trusted,
    'bundle-mixed-labels.pem': pem('X509 CRL', der(0x30, b'')) + key + b'# -----BEGIN CERTIFICATE----- begins a block\n' +
                               trusted + pem('X509 CERTIFICATE', plain_der) + pem('CERTIFICATE', plain_der),
    'bundle-openssl-readings.pem': b'\xef\xbb\xbf' + pem('TRUSTED CERTIFICATE', plain_der + not_der) +
                                   pem('TRUSTED CERTIFICATE', plain_der + der(0x30, latin1 + rejected)) +
                                   begun_on_begin_line,
}
for name, data in bundles.items():
    with open(os.path.join(CORPUS, 'TlCertificateImport', name), 'wb') as f:
        f.write(data)
# Names whose content is left open, under an explicit tag that must hold one element: an
# otherName whose value holds two elements, none, or is written primitive, an ediPartyName
# with an element after its partyName and one of a partyName alone, and a directoryName
# whose tag holds a dNSName after the name; and an RSASSA-PSS key whose parameters are a
# NULL (its key algorithm renamed and signed again).
utf8 = der(0x0c, b'value')
dns_localhost = der(0x82, b'localhost')


def other_name(value):
    return der(0xa0, der(0x06, bytes.fromhex('2b0601040183b2030402')) + value)


open_names = {
    'san-other-value-two': other_name(der(0xa0, utf8 + utf8)),
    'san-other-value-none': other_name(der(0xa0, b'')),
    'san-other-value-primitive': other_name(der(0x80, b'value')),
    'san-edi-after-party': der(0xa5, der(0xa1, utf8) + utf8),
    'san-edi-party-only': der(0xa5, der(0xa1, utf8)),
    'san-dir-hiding-dns': der(0xa4, der(0x30, der(0x31, der(0x30, der(0x06, b'\x55\x04\x03') + utf8))) +
                              dns_localhost),
}


def pss_null_key(fields):
    algorithm, key = elements(inner(fields[6]))
    fields[6] = der(0x30, der(0x30, der(0x06, bytes.fromhex('2a864886f70d01010a')) + der(0x05, b'')) + key)


opened = {name + '.der': certificate([('2.5.29.17', der(0x30, value + dns_localhost))]).public_bytes(
    serialization.Encoding.DER) for name, value in open_names.items()}
opened['key-rsassa-pss-null-parameters.der'] = signed_again(
    pss_signed, pss_null_key,
    lambda tbs: rsa_key.sign(tbs, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32), hashes.SHA256()),
    lambda fields: fields[2])
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, data in opened.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(data)
for name, value in open_names.items():
    with open(os.path.join(CORPUS, 'TlASN1Certificate', 'ext-56-' + name[4:] + '.bin'), 'wb') as f:
        f.write(bytes([56]) + der(0x30, value + dns_localhost))
# A GeneralName read one way wherever it stands: an ediPartyName whose partyName is no
# DirectoryString (an INTEGER), in the alternative names; and name constraints whose
# subtrees name forms no GeneralName may take (an otherName whose value holds two elements,
# a directoryName written primitive, an iPAddress written constructed), permitted and
# excluded.
integer = der(0x02, b'\x01')
constraint_bases = {
    'other-two': other_name(der(0xa0, utf8 + utf8)),
    'dir-primitive': der(0x84, der(0x30, der(0x31, der(0x30, der(0x06, b'\x55\x04\x03') + utf8)))),
    'ip-constructed': der(0xa7, der(0x04, bytes([10, 0, 0, 0, 255, 0, 0, 0]))),
}
constraints = {}
for name, base in constraint_bases.items():
    constraints['nc-permitted-' + name] = der(0x30, der(0xa0, der(0x30, base)))
    constraints['nc-excluded-' + name] = der(0x30, der(0xa1, der(0x30, base)))
general = {'san-edi-party-integer.der': certificate([('2.5.29.17', der(0x30, der(0xa5, der(0xa1, integer)) +
                                                                            dns_localhost))])}
for name, value in constraints.items():
    general[name + '.der'] = certificate([('2.5.29.30', value)])
for target in ('TlASN1Certificate', 'TlCertificateImport'):
    for name, cert in general.items():
        with open(os.path.join(CORPUS, target, name), 'wb') as f:
            f.write(cert.public_bytes(serialization.Encoding.DER))
with open(os.path.join(CORPUS, 'TlASN1Certificate', 'ext-56-edi-party-integer.bin'), 'wb') as f:
    f.write(bytes([56]) + der(0x30, der(0xa5, der(0xa1, integer)) + dns_localhost))
for name, value in constraints.items():
    with open(os.path.join(CORPUS, 'TlASN1Certificate', 'ext-80-' + name[3:] + '.bin'), 'wb') as f:
        f.write(bytes([80]) + value)
# Certificates of one name as a large blocklist holds them, each with a key of its own: two in
# the trusted form rejected for TLS servers, then a plain one; a store keys them by their
# name's comparison key, the distrusted ones by name and key.
namesake = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'Namesake Root')])
namesakes = b''
for rejected_for_servers in (True, True, False):
    own = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(namesake).issuer_name(namesake).public_key(own.public_key())
          .serial_number(0x2001).not_valid_before(datetime.datetime(2020, 1, 1))
          .not_valid_after(datetime.datetime(2049, 12, 31))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(own.public_key()), False)
          .sign(own, hashes.SHA256())).public_bytes(serialization.Encoding.DER)
    namesakes += (pem('TRUSTED CERTIFICATE', ca + der(0x30, der(0xa0, inner(uses('1.3.6.1.5.5.7.3.1')))))
                  if rejected_for_servers else pem('CERTIFICATE', ca))
with open(os.path.join(CORPUS, 'TlCertificateImport', 'bundle-namesakes-rejected.pem'), 'wb') as f:
    f.write(namesakes)
