#!/usr/bin/env python3
"""Writes the seed corpus of TlClientHandshakeFuzz: the bytes real `openssl s_server` peers
send during a handshake with `openssl s_client` (TLS 1.2 with RSA, ECDHE-RSA and ECDHE-ECDSA
key exchange, TLS 1.3 with RSA and EC certificates), recorded by a relay on 127.0.0.1. Each
seed is the target's mode byte followed by the server's bytes. Run from the repository root:
python3 fuzz/TlClientHandshakeSeeds.py"""
import os, socket, subprocess, tempfile, threading, time

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'TlClientHandshake')


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError('the server did not start')


def record(server_args, client_args):
    """The bytes the server sent to s_client through a relay, until either side closed."""
    server_port, relay_port = free_port(), free_port()
    server = subprocess.Popen(['openssl', 's_server', '-accept', '127.0.0.1:%d' % server_port, '-naccept', '2',
                               '-no_ticket', '-quiet'] + server_args,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(server_port)  # uses up one of the two accepts
        relay = socket.socket()
        relay.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        relay.bind(('127.0.0.1', relay_port))
        relay.listen(1)
        client = subprocess.Popen(['openssl', 's_client', '-connect', '127.0.0.1:%d' % relay_port] + client_args,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        inbound, _ = relay.accept()
        outbound = socket.create_connection(('127.0.0.1', server_port))
        recorded = bytearray()

        def pump(src, dst, keep):
            try:
                while True:
                    src.settimeout(3)
                    data = src.recv(65536)
                    if not data:
                        break
                    if keep is not None:
                        keep.extend(data)
                    dst.sendall(data)
            except OSError:
                pass
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        threads = [threading.Thread(target=pump, args=(inbound, outbound, None)),
                   threading.Thread(target=pump, args=(outbound, inbound, recorded))]
        for t in threads:
            t.start()
        time.sleep(1.5)
        client.stdin.close()
        client.wait(timeout=10)
        for t in threads:
            t.join(timeout=10)
        relay.close()
        if len(recorded) < 100:
            raise RuntimeError('nothing recorded for %s' % server_args)
        return bytes(recorded)
    finally:
        server.kill()
        server.wait()


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as d:
        keys = {'rsa': 'rsa:2048', 'ec': 'ec -pkeyopt ec_paramgen_curve:P-256'}
        for name, newkey in keys.items():
            run('sh', '-c', 'openssl req -x509 -newkey %s -nodes -keyout %s/%s.key -out %s/%s.pem -days 2 '
                '-subj /CN=localhost -addext subjectAltName=DNS:localhost' % (newkey, d, name, d, name))
        cases = [
            ('tls12-ecdhe-rsa', 0, 'rsa', ['-tls1_2', '-cipher', 'ECDHE-RSA-AES128-GCM-SHA256']),
            ('tls12-rsa', 0, 'rsa', ['-tls1_2', '-cipher', 'AES128-GCM-SHA256']),
            ('tls12-ecdhe-ecdsa', 0, 'ec', ['-tls1_2', '-cipher', 'ECDHE-ECDSA-AES128-GCM-SHA256']),
            ('tls13-rsa', 1, 'rsa', ['-tls1_3']),
            ('tls13-ec', 1, 'ec', ['-tls1_3']),
        ]
        for name, mode, cert, args in cases:
            flight = record(['-cert', '%s/%s.pem' % (d, cert), '-key', '%s/%s.key' % (d, cert)] + args,
                            args[:1] + (['-cipher', args[2]] if len(args) > 2 else []))
            with open(os.path.join(OUT, name), 'wb') as f:
                f.write(bytes([mode]) + flight)
            # The same bytes handed over in pieces of seven.
            with open(os.path.join(OUT, name + '-pieces'), 'wb') as f:
                f.write(bytes([mode | (7 << 1)]) + flight)


if __name__ == '__main__':
    main()
