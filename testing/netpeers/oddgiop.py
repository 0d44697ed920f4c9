#!/usr/bin/python3
"""A CORBA peer for answers a real ORB does not give.

Usage: oddgiop.py BODYFILE PORTFILE LOGFILE
Listens on 127.0.0.1 and answers every GIOP 1.2 Request with a little-endian
NO_EXCEPTION Reply whose body is the bytes of BODYFILE, exactly as they are
(a body may announce more data than it holds); a LocateRequest gets
OBJECT_HERE. Each request's operation name is appended to LOGFILE as one line.
The bound port is written to PORTFILE once the server listens.
"""
import os
import socket
import socketserver
import struct
import sys

BODYFILE, PORTFILE, LOGFILE = sys.argv[1], sys.argv[2], sys.argv[3]
with open(BODYFILE, "rb") as f:
    BODY = f.read()

REQUEST, REPLY, CANCEL, LOCATE_REQUEST, LOCATE_REPLY, CLOSE = 0, 1, 2, 3, 4, 5
NO_EXCEPTION, OBJECT_HERE = 0, 1


def message(kind, payload):
    return b"GIOP\x01\x02\x01" + bytes([kind]) + struct.pack("<I", len(payload)) + payload


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def operation(order, payload):
    """The operation name of a 1.2 Request (header offsets from byte 12)."""
    at = 8  # request id, response flags and reserved octets
    kind = struct.unpack_from(order + "H", payload, at)[0]
    at += 4  # the address kind and its padding
    if kind == 0:  # object key
        at += 4 + struct.unpack_from(order + "I", payload, at)[0]
    else:
        return "?"
    at = (at + 3) & ~3
    length = struct.unpack_from(order + "I", payload, at)[0]
    return payload[at + 4:at + 4 + length - 1].decode("latin-1")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            while True:
                header = read_exactly(self.request, 12)
                if header[:4] != b"GIOP":
                    return
                order = "<" if header[6] & 1 else ">"
                kind = header[7]
                size = struct.unpack(order + "I", header[8:12])[0]
                payload = read_exactly(self.request, size)
                if kind == CLOSE or size < 4:
                    return
                request_id = struct.unpack(order + "I", payload[:4])[0]
                if kind == REQUEST:
                    with open(LOGFILE, "a") as log:
                        log.write(operation(order, payload) + "\n")
                    reply = struct.pack("<III", request_id, NO_EXCEPTION, 0)
                    reply += b"\x00" * (-(12 + len(reply)) % 8)  # the body starts on an 8-byte boundary
                    self.request.sendall(message(REPLY, reply + BODY))
                elif kind == LOCATE_REQUEST:
                    self.request.sendall(message(LOCATE_REPLY, struct.pack("<II", request_id, OBJECT_HERE)))
        except (EOFError, ConnectionResetError, BrokenPipeError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
