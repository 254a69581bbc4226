#!/usr/bin/python3
"""A local FTP server for the FTP tests: one user with a password and a home
folder, optionally a second user who may only read, optionally TLS with a
self-signed certificate this script makes. Listens on 127.0.0.1 at --port
(0: a free port), prints "PORT <n>" once it listens, and writes one line per
command it receives to --events ("<COMMAND> tls=<0|1>", with the user name for USER and never another argument),
so a test can tell which commands came before the control channel was
secured. Stops on SIGTERM."""
import argparse
import datetime
import ipaddress
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def make_certificate(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=2))
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(
            x509.KeyUsage(True, False, True, False, False, True, False, False, False), critical=True)
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(
            x509.SubjectAlternativeName(
                [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
            critical=False)
        .sign(key, hashes.SHA256())
    )
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--home", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--reader", help="USER:PASSWORD of a user who may not write")
    p.add_argument("--tls-folder", help="make a certificate here and offer AUTH TLS")
    p.add_argument("--events", required=True)
    a = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.home, perm="elradfmw")
    if a.reader:
        name, _, password = a.reader.partition(":")
        authorizer.add_user(name, password, a.home, perm="elr")

    base = FTPHandler
    if a.tls_folder:
        base = TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # A client that connects the data channel before it sends STOR
            # and starts TLS on it only after the reply would otherwise see
            # the channel closed as idle while its handshake is pending.
            def readable(self):
                if getattr(self, "_ssl_requested", False) and not self._ssl_established:
                    return True
                return super().readable()
    events = open(a.events, "a", buffering=1)

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            secured = 1 if getattr(self, "_ssl_established", False) else 0
            # The user name is no secret; the password is never written.
            shown = " arg=%s" % arg if cmd == "USER" else ""
            events.write("%s tls=%d%s\n" % (cmd, secured, shown))
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    # A refused login is answered at once: the tests try several.
    Handler.auth_failed_timeout = 0
    if a.tls_folder:
        from OpenSSL import SSL
        cert, key = make_certificate(a.tls_folder)
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(cert)
        context.use_privatekey_file(key)
        # Clients resume the control connection's session on the data
        # connection; without an id context the server refuses that.
        context.set_session_id(b"kestrix-ftp-test")
        Handler.ssl_context = context
        Handler.certfile, Handler.keyfile = cert, key
        Handler.dtp_handler = DataHandler
    server = FTPServer(("127.0.0.1", a.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
