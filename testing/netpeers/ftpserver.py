#!/usr/bin/python3
"""An FTP server over pyftpdlib for the download tests.

Usage: ftpserver.py ROOT PORTFILE [--login USER:PASSWORD] [--no-rest]
                    [--close-after N]
Anonymous read access to ROOT unless --login is given; --no-rest answers REST
with 502; --close-after ends every data transfer after N bytes. The bound port
is written to PORTFILE once the server listens.
"""
import io
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, portfile = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
login = None
no_rest = False
close_after = None
while args:
    a = args.pop(0)
    if a == "--login":
        login = args.pop(0).split(":", 1)
    elif a == "--no-rest":
        no_rest = True
    elif a == "--close-after":
        close_after = int(args.pop(0))


class CutFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if close_after is None or "r" not in mode:
            return f
        data = f.read(close_after)
        f.close()
        cut = io.BytesIO(data)
        cut.name = filename
        return cut


class Handler(FTPHandler):
    abstracted_fs = CutFS
    use_sendfile = False
    auth_failed_timeout = 0.05
    passive_ports = None

    def ftp_REST(self, line):
        if no_rest:
            self.respond("502 Command not implemented.")
            return
        return super().ftp_REST(line)


auth = DummyAuthorizer()
if login:
    auth.add_user(login[0], login[1], root, perm="elr")
else:
    auth.add_anonymous(root)
Handler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever(handle_exit=True)
