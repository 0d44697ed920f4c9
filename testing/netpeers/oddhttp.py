#!/usr/bin/python3
"""An HTTP server for the answers a regular web server does not give.

Usage: oddhttp.py ROOT PORTFILE LOGFILE
Serves files of ROOT under these paths:
  /plain/NAME          200 or 206 with a correct Range answer, 416 past the end
  /norange/NAME        always the whole file with 200, whatever Range asks
  /reset/N/NAME        the answer's headers and N bytes, then a connection
                       reset (a request with Range gets a correct 206)
  /resetalways/NAME    headers only, then a reset, on every request
  /nolength206/NAME    206 without Content-Length for a Range request
  /lie/N/NAME          claims Content-Length N, sends the file, closes
  /stall               headers and 10 bytes, then nothing for a minute
  /status/CODE         that status with a small HTML body
  /proxyauth           407 with a Basic proxy challenge
  /auth                401 with a Basic challenge
Each request is appended to LOGFILE as one line:
  path<TAB>User-Agent<TAB>Range<TAB>protocol version
The bound port is written to PORTFILE once the server listens.
"""
import os
import socket
import struct
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, PORTFILE, LOGFILE = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self):
        with open(LOGFILE, "a") as f:
            f.write("%s\t%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent", ""),
                                          self.headers.get("Range", ""), self.request_version))

    def file_bytes(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def range_start(self):
        r = self.headers.get("Range")
        if not r or not r.startswith("bytes=") or not r.endswith("-"):
            return None
        try:
            return int(r[6:-1])
        except ValueError:
            return None

    def reset(self):
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def send_file(self, data, start, with_length=True):
        if start is not None and start >= len(data):
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if start is not None:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            body = data[start:]
        else:
            self.send_response(200)
            body = data
        if with_length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        parts = self.path.split("/")[1:]
        kind = parts[0] if parts else ""
        try:
            if kind == "plain":
                self.send_file(self.file_bytes(parts[1]), self.range_start())
            elif kind == "norange":
                self.send_file(self.file_bytes(parts[1]), None)
            elif kind == "reset":
                n, data = int(parts[1]), self.file_bytes(parts[2])
                start = self.range_start()
                if start is not None:
                    self.send_file(data, start)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:n])
                self.reset()
            elif kind == "resetalways":
                data = self.file_bytes(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.flush()
                time.sleep(0.1)  # the client has the headers before the reset
                self.reset()
            elif kind == "nolength206":
                self.send_file(self.file_bytes(parts[1]), self.range_start(), with_length=False)
            elif kind == "lie":
                n, data = int(parts[1]), self.file_bytes(parts[2])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
            elif kind == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                time.sleep(60)
            elif kind == "status":
                code = int(parts[1])
                body = b"<html>error page %d</html>" % code
                self.send_response(code)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif kind == "proxyauth":
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="x"')
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "auth":
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="Files here", charset="UTF-8"')
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_error(404)
        except (FileNotFoundError, IndexError, ValueError):
            self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
