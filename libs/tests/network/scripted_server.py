"""Scripted and hostile peers of the network tests, on 127.0.0.1.

    scripted_server.py http        HTTP replies chosen by the request path
    scripted_server.py ftp KIND    an FTP server that misbehaves in one way
    scripted_server.py tcp KIND    a TCP peer for the connection commands
    scripted_server.py udp         a UDP peer that answers each datagram

Each mode listens on a port of its own choosing and prints "PORT <n>"
first. Connections are served on threads until the process is stopped.
"""
import socket
import socketserver
import sys
import threading
import time
import urllib.parse


def send_forever(conn, first, piece):
    try:
        conn.sendall(first)
        while True:
            conn.sendall(piece)
    except OSError:
        pass


def read_request(conn):
    """The request head and body (by Content-Length) as bytes."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data, b""
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    if length == 0:
        return head + b"\r\n\r\n", body
    # A client may follow the body with a line end; take it so that closing
    # the connection does not reset it.
    conn.settimeout(0.05)
    try:
        while len(body) < length + 2:
            chunk = conn.recv(2)
            if not chunk:
                break
            body += chunk
    except OSError:
        pass
    conn.settimeout(None)
    return head + b"\r\n\r\n", body


def reply(conn, status, body=b"", headers=()):
    lines = [status] + list(headers)
    if not any(h.lower().startswith("content-length") or h.lower().startswith("transfer-encoding")
               for h in headers):
        lines.append("Content-Length: %d" % len(body))
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)


BAD_STATUS = ["FOO", "HTTP/x 200 OK", "HTTP/1.1", "HTTP/1.1 2x0 OK", "HTTP/1.1 2000 OK"]


def http_reply(conn, head, body):
    target = head.split(b" ")[1].decode("latin-1")
    url = urllib.parse.urlsplit(target)
    path, query = url.path, urllib.parse.parse_qs(url.query)
    parts = path.strip("/").split("/")
    kind = parts[0]
    if kind == "status":
        code = int(parts[1])
        reply(conn, "HTTP/1.1 %d Whatever" % code, b"code %d" % code)
    elif kind == "redirect":
        left = int(parts[1])
        if left == 0:
            reply(conn, "HTTP/1.1 200 OK", b"arrived")
        else:
            reply(conn, "HTTP/1.1 302 Found", b"hop %d" % left, ["Location: /redirect/%d" % (left - 1)])
    elif kind == "location":
        # The Location value is the rest of the query, as given.
        reply(conn, "HTTP/1.1 301 Moved", b"moved", ["Location: " + urllib.parse.unquote(url.query)])
    elif kind == "echo":
        reply(conn, "HTTP/1.1 200 OK", head + body)
    elif kind == "chunked":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                     b"7\r\nHello, \r\n5;ext=1\r\nworld\r\n0\r\n\r\n")
    elif kind == "chunk-zz":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nHello\r\n0\r\n\r\n")
    elif kind == "chunk-cut":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n12345")
    elif kind == "chunk-huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nab")
    elif kind == "te-gzip":
        conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx")
    elif kind == "until-close":
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-Note: no length\r\n\r\nuntil the end")
    elif kind == "empty-until-close":
        conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
    elif kind == "nospace":
        conn.sendall(b"HTTP/1.1 200 OK\r\ncontent-length:5\r\n\r\nabcdefgh")
    elif kind == "bad-status":
        conn.sendall(BAD_STATUS[int(parts[1])].encode() + b"\r\n\r\nbody")
    elif kind == "continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
                     b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
    elif kind == "endless-headers":
        send_forever(conn, b"HTTP/1.1 200 OK\r\n", b"X-Filler: " + b"y" * 100 + b"\r\n")
    elif kind == "endless-line":
        send_forever(conn, b"HTTP/1.1 200 OK\r\nX-Long: ", b"z" * 4096)
    elif kind == "endless-cr":
        send_forever(conn, b"HTTP/1.1 200 OK\r\nX-Long: ", b"\r" * 4096)
    elif kind == "endless-100":
        send_forever(conn, b"", b"HTTP/1.1 100 Continue\r\n\r\n")
    elif kind == "huge-length":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n0123456789")
    elif kind == "length-2-64":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nxx")
    elif kind == "drip":
        count, ms = int(query.get("n", ["8"])[0]), int(query.get("ms", ["200"])[0])
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % count)
        for i in range(count):
            time.sleep(ms / 1000.0)
            conn.sendall(bytes([97 + i % 26]))
    elif kind == "gap":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab")
        time.sleep(1.5)
        conn.sendall(b"cd")
    elif kind == "bytes":
        count = int(parts[1])
        data = bytes((i * 7 + 3) & 255 for i in range(count))
        reply(conn, "HTTP/1.1 200 OK", data)
    else:
        reply(conn, "HTTP/1.1 404 Not Found", b"no such scenario")


class HttpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            head, body = read_request(self.request)
            if head:
                http_reply(self.request, head, body)
        except OSError:
            pass


class FtpHandler(socketserver.StreamRequestHandler):
    kind = "size"

    def send(self, text):
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def handle(self):
        kind = FtpHandler.kind
        try:
            if kind == "mismatch":
                self.wfile.write(b"220-Welcome\r\n221 Goodbye\r\n")
                self.wfile.flush()
                return
            if kind == "endless":
                self.wfile.write(b"220-Welcome\r\n")
                while True:
                    self.wfile.write(b"220-" + b"w" * 200 + b"\r\n")
            self.send("220 Scripted FTP")
            data_server = None
            while True:
                line = self.rfile.readline().decode("latin-1").strip()
                if not line:
                    return
                verb, _, argument = line.partition(" ")
                verb = verb.lower()
                # The test reads the login back from standard output.
                if verb in ("user", "pass"):
                    print("%s %s" % (verb.upper(), argument), flush=True)
                if verb == "user":
                    self.send("331 Password please")
                elif verb == "pass":
                    self.send("230 Logged in")
                elif verb == "type":
                    self.send("200 Type set")
                elif verb == "pasv":
                    data_server = socket.socket()
                    data_server.bind(("127.0.0.1", 0))
                    data_server.listen(1)
                    port = data_server.getsockname()[1]
                    if kind == "pasv-range":
                        self.send("227 Entering Passive Mode (127,0,0,1,300,1)")
                    elif kind == "pasv-seven":
                        self.send("227 Entering Passive Mode (127,0,0,1,%d,%d,9)" % (port >> 8, port & 255))
                    else:
                        # "bounce" names another host: only the port may be used.
                        host = "10,9,8,7" if kind == "bounce" else "127,0,0,1"
                        self.send("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))
                elif verb == "retr":
                    data, _ = data_server.accept()
                    payload = b"x" * 1234 if kind == "size" else b"bounced ok"
                    self.send("150 Opening BINARY mode data connection for %s (%d bytes)." %
                              (argument, len(payload)))
                    data.sendall(payload)
                    data.close()
                    self.send("226 Transfer complete")
                elif verb == "quit":
                    self.send("221 Bye")
                    return
                else:
                    self.send("502 Not here")
        except OSError:
            pass


class TcpHandler(socketserver.BaseRequestHandler):
    kind = "hello"

    def handle(self):
        conn = self.request
        try:
            if TcpHandler.kind == "hello":
                # A line with a carriage return, then more after a pause.
                conn.sendall(b"abc\r\ndef")
                time.sleep(0.3)
                conn.sendall(b"\nlast")
                time.sleep(0.2)
            elif TcpHandler.kind == "three":
                conn.sendall(b"xyz")
                time.sleep(3)
            elif TcpHandler.kind == "echo":
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    conn.sendall(data)
            elif TcpHandler.kind == "close":
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_tcp(handler):
    server = Server(("127.0.0.1", 0), handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


def serve_udp():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print("PORT %d" % sock.getsockname()[1], flush=True)
    while True:
        data, sender = sock.recvfrom(65536)
        sock.sendto(b"echo:" + data, sender)


def main():
    mode = sys.argv[1]
    if mode == "http":
        serve_tcp(HttpHandler)
    elif mode == "ftp":
        FtpHandler.kind = sys.argv[2]
        serve_tcp(FtpHandler)
    elif mode == "tcp":
        TcpHandler.kind = sys.argv[2]
        serve_tcp(TcpHandler)
    elif mode == "udp":
        serve_udp()


if __name__ == "__main__":
    main()
