#!/usr/bin/python3
"""SMTP servers for the tests, on 127.0.0.1 at ports the system picks.

usage: smtp_server.py FOLDER
Writes FOLDER/ports.txt ("login=N plain=N silent=N") once all listen, and
for each received message N (from 1) writes FOLDER/message-N.eml (the data as
received) and appends one line to FOLDER/messages.txt:
"N server=NAME helo=HOST user=U password=P from=ADDR to=ADDR,ADDR"
(user and password "-" without a login). Runs until killed.

- login:  announces AUTH LOGIN on the plain connection; user "joao" with
          password "s3nha" is accepted, anything else refused (535).
- plain:  announces no AUTH at all.
- tls:    TLS from the first byte (FOLDER/cert.pem, FOLDER/key.pem), then as
          "login".
- silent: accepts connections and never says a word.
Both talking servers refuse recipients whose address starts with "nobody@".
"""
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
received = 0


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith("nobody@"):
            return "550 5.1.1 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global received
        received += 1
        login = session.auth_data
        with open(os.path.join(folder, f"message-{received}.eml"), "wb") as out:
            out.write(envelope.original_content)
        line = (f"{received} server={self.name} helo={session.host_name} "
                f"user={login.login.decode('latin-1') if login else '-'} "
                f"password={login.password.decode('latin-1') if login else '-'} "
                f"from={envelope.mail_from} to={','.join(envelope.rcpt_tos)}\n")
        with open(os.path.join(folder, "messages.txt"), "a") as out:
            out.write(line)
        return "250 Message accepted"


def authenticate(server, session, envelope, mechanism, data):
    if isinstance(data, LoginPassword) and data.login == b"joao" and data.password == b"s3nha":
        return AuthResult(success=True, auth_data=data)
    return AuthResult(success=False, handled=False)


async def main():
    loop = asyncio.get_running_loop()
    ports = {}

    def factory(name, **options):
        return lambda: SMTP(Handler(name), hostname="test.local", **options)

    login = await loop.create_server(
        factory("login", authenticator=authenticate, auth_require_tls=False,
                auth_exclude_mechanism=["PLAIN"]), "127.0.0.1", 0)
    plain = await loop.create_server(factory("plain"), "127.0.0.1", 0)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
    secure = await loop.create_server(
        factory("tls", authenticator=authenticate, auth_require_tls=False,
                auth_exclude_mechanism=["PLAIN"]), "127.0.0.1", 0, ssl=context)

    async def silent_client(reader, writer):
        await reader.read()  # until the client gives up
        writer.close()

    silent = await asyncio.start_server(silent_client, "127.0.0.1", 0)
    for name, server in (("login", login), ("plain", plain), ("tls", secure),
                         ("silent", silent)):
        ports[name] = server.sockets[0].getsockname()[1]
    temp = os.path.join(folder, "ports.tmp")
    with open(temp, "w") as out:
        out.write(" ".join(f"{k}={v}" for k, v in ports.items()) + "\n")
    os.replace(temp, os.path.join(folder, "ports.txt"))
    await asyncio.Event().wait()


asyncio.run(main())
