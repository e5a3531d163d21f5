#!/usr/bin/env python3
"""Writes the seed corpus of TlClientHandshakeFuzz: the bytes real `openssl s_server` peers
send to the fuzz target's own client (TLS 1.2 with RSA, DHE-RSA, ECDHE-RSA and ECDHE-ECDSA
key exchange, TLS 1.3 with RSA and EC certificates), and the DHE flight with the server's
share written one octet shorter (dhe-short-share: the length rule of the share, which the
replay then refuses by its signature), and the RSA flight with 05 00 after the server's
certificate in its entry (entry-trailing, which the client refuses). The target's client
is repeatable, so the recorder runs the replay program to get what the client sends at
each step, hands it to the server on 127.0.0.1 and keeps what the server answers; the recorded flight then
decrypts and verifies when replayed. Each seed is the target's mode byte followed by the
server's bytes; every seed is checked to complete the handshake. Run from the repository
root after building: python3 fuzz/TlClientHandshakeSeeds.py [build/fuzz/TlClientHandshake_replay [name ...]]
(names: only those seeds are recorded again)."""
import os, socket, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'corpus', 'TlClientHandshake')


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def connect(port):
    for _ in range(200):
        try:
            return socket.create_connection(('127.0.0.1', port), timeout=1)
        except OSError:
            time.sleep(0.05)
    raise RuntimeError('the server did not start')


def client_sends(replay, d, seed):
    """Everything the target's client sends when the server's bytes are the seed."""
    seed_file, sent_file = os.path.join(d, 'seed'), os.path.join(d, 'sent')
    with open(seed_file, 'wb') as f:
        f.write(seed)
    if os.path.exists(sent_file):
        os.remove(sent_file)
    subprocess.run([replay, seed_file], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, ORV_HANDSHAKE_SENT=sent_file))
    with open(sent_file, 'rb') as f:
        return f.read()


def receive(sock):
    """What the server sends until it has been quiet for a second."""
    data = bytearray()
    sock.settimeout(1)
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data.extend(chunk)
    except socket.timeout:
        pass
    return bytes(data)


def record(replay, d, mode, server_args):
    port = free_port()
    server = subprocess.Popen(['openssl', 's_server', '-accept', '127.0.0.1:%d' % port, '-naccept', '1',
                               '-no_ticket', '-quiet'] + server_args,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        sock = connect(port)
        seed = bytes([mode])
        sent_before = b''
        # TLS 1.3: one round (the server's flight ends in its Finished); TLS 1.2: two (the
        # server's ChangeCipherSpec and Finished follow the client's).
        for _ in range(1 if mode & 1 else 2):
            sent = client_sends(replay, d, seed)
            if not sent.startswith(sent_before) or len(sent) == len(sent_before):
                raise RuntimeError('the client did not continue the handshake for %s' % server_args)
            sock.sendall(sent[len(sent_before):])
            sent_before = sent
            answer = receive(sock)
            if len(answer) < 6:
                raise RuntimeError('nothing recorded for %s' % server_args)
            seed += answer
        sock.close()
        return seed
    finally:
        server.kill()
        server.wait()


def first_flight(seed, edit):
    """The seed's first flight (up to ServerHelloDone), each message in a record of its own,
    with edit(kind, body) giving each message's new body."""
    data, handshake = seed[1:], b''
    while data[:1] == b'\x16':
        length = int.from_bytes(data[3:5], 'big')
        handshake, data = handshake + data[5:5 + length], data[5 + length:]
    out = bytes([seed[0]])
    while handshake:
        kind, length = handshake[0], int.from_bytes(handshake[1:4], 'big')
        body, handshake = handshake[4:4 + length], handshake[4 + length:]
        body = edit(kind, body)
        message = bytes([kind]) + len(body).to_bytes(3, 'big') + body
        out += b'\x16\x03\x03' + len(message).to_bytes(2, 'big') + message
        if kind == 14:
            break
    return out


def short_share(seed):
    """The seed's first flight with the DHE share's top octet taken off."""
    def edit(kind, body):
        if kind != 12:  # ServerKeyExchange: p, g, Ys (each with a 16-bit length), signature
            return body
        at = 0
        for _ in range(2):
            at += 2 + int.from_bytes(body[at:at + 2], 'big')
        ys = body[at + 2:at + 2 + int.from_bytes(body[at:at + 2], 'big')]
        return body[:at] + (len(ys) - 1).to_bytes(2, 'big') + ys[1:] + body[at + 2 + len(ys):]
    return first_flight(seed, edit)


def entry_trailing(seed):
    """The seed's first flight with 05 00 after the server's own certificate in its entry."""
    def edit(kind, body):
        if kind != 11:  # Certificate: the list's length, then each entry with its own
            return body
        first = int.from_bytes(body[3:6], 'big')
        entries = (first + 2).to_bytes(3, 'big') + body[6:6 + first] + b'\x05\x00' + body[6 + first:]
        return len(entries).to_bytes(3, 'big') + entries
    return first_flight(seed, edit)


def main():
    replay = sys.argv[1] if len(sys.argv) > 1 else os.path.join('build', 'fuzz', 'TlClientHandshake_replay')
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as d:
        keys = {'rsa': 'rsa:2048', 'ec': 'ec -pkeyopt ec_paramgen_curve:P-256'}
        for name, newkey in keys.items():
            run('sh', '-c', 'openssl req -x509 -newkey %s -nodes -keyout %s/%s.key -out %s/%s.pem -days 3650 '
                '-subj /CN=localhost -addext subjectAltName=DNS:localhost' % (newkey, d, name, d, name))
        cases = [
            ('tls12-ecdhe-rsa', 0, 'rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-GCM-SHA256']),
            ('tls12-dhe-rsa', 0, 'rsa', ['-tls1_2', '-cipher', 'DHE-RSA-AES128-GCM-SHA256']),
            ('tls12-rsa', 0, 'rsa', ['-tls1_2', '-cipher', 'AES128-GCM-SHA256']),
            ('tls12-ecdhe-ecdsa', 0, 'ec', ['-tls1_2', '-cipher', 'ECDHE-ECDSA-AES128-GCM-SHA256']),
            ('tls13-rsa', 1, 'rsa', ['-tls1_3']),
            ('tls13-ec', 1, 'ec', ['-tls1_3']),
        ]
        only = sys.argv[2:]
        for name, mode, cert, args in cases:
            if only and name not in only:
                continue
            seed = record(replay, d, mode, ['-cert', '%s/%s.pem' % (d, cert), '-key', '%s/%s.key' % (d, cert)] + args)
            if name == 'tls12-dhe-rsa':
                with open(os.path.join(OUT, 'dhe-short-share'), 'wb') as f:
                    f.write(short_share(seed))
            if name == 'tls12-rsa':
                with open(os.path.join(OUT, 'entry-trailing'), 'wb') as f:
                    f.write(entry_trailing(seed))
            # The same bytes handed over in pieces of seven.
            for path, data in ((name, seed), (name + '-pieces', bytes([mode | (7 << 1)]) + seed[1:])):
                with open(os.path.join(OUT, path), 'wb') as f:
                    f.write(data)
                subprocess.run([replay, os.path.join(OUT, path)], check=True, stdout=subprocess.DEVNULL,
                               env=dict(os.environ, ORV_HANDSHAKE_MUST_COMPLETE='1'))


if __name__ == '__main__':
    main()
