#!/usr/bin/env python3
"""A scripted HTTPS server on 127.0.0.1 standing in for the maker's web service.

usage: web_service_server.py FOLDER CERTIFICATE_HOST

Makes a fresh CA and a server certificate for CERTIFICATE_HOST in FOLDER
(FOLDER/ca.pem is the CA to trust), prints the port it listens on, and serves
until it is terminated.

  /body?size=N[&chunked=1]  N bytes of "x", with a length or chunked without one
  /redirect                 302 to /landing with the body "moved"
  /stall                    announces 1000 bytes, sends 10, touches FOLDER/stalled,
                            then sends nothing more
  /echo                     the request as JSON: method, path, query, headers, body
  /log                      every request line so far, one a line
  /postback/NAME            the reply a test scripted with the files FOLDER/NAME.status
                            (default 200) and FOLDER/NAME.body; while FOLDER/NAME.hold
                            exists the reply waits, after touching FOLDER/NAME.held

Every request line is also appended to FOLDER/requests.log once it arrives.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def run_openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, host):
    with open(os.path.join(folder, "ca.cnf"), "w") as f:
        f.write("[req]\ndistinguished_name=dn\n[dn]\n"
                "[ca]\nbasicConstraints=critical,CA:TRUE\n"
                "keyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\n")
    with open(os.path.join(folder, "server.cnf"), "w") as f:
        f.write(f"basicConstraints=critical,CA:FALSE\n"
                f"keyUsage=critical,digitalSignature\n"
                f"extendedKeyUsage=serverAuth\n"
                f"subjectAltName=DNS:{host}\n"
                f"authorityKeyIdentifier=keyid\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_openssl("req", "-x509", *ec, "-config", "ca.cnf", "-extensions", "ca",
                "-subj", "/CN=Tervalane Test CA", "-days", "2",
                "-keyout", "ca.key", "-out", "ca.pem", cwd=folder)
    run_openssl("req", "-new", *ec, "-config", "ca.cnf", "-subj", f"/CN={host}",
                "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    run_openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", "server.cnf",
                "-out", "server.pem", cwd=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = ""
    log = []
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, BrokenPipeError):
            self.close_connection = True

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def serve(self):
        with Handler.log_lock:
            Handler.log.append(f"{self.command} {self.path}")
            with open(os.path.join(Handler.folder, "requests.log"), "a") as f:
                f.write(f"{self.command} {self.path}\n")
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if url.path == "/body":
            self.send_body(b"x" * int(query["size"]), chunked=query.get("chunked") == "1")
        elif url.path == "/redirect":
            self.send_body(b"moved", status=302, extra={"Location": "/landing"})
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            open(os.path.join(Handler.folder, "stalled"), "w").close()
            time.sleep(20)
            self.close_connection = True
        elif url.path == "/echo":
            echo = {"method": self.command, "path": url.path, "query": url.query,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body.decode("utf-8", "replace")}
            self.send_body(json.dumps(echo, sort_keys=True).encode())
        elif url.path == "/log":
            with Handler.log_lock:
                text = "\n".join(Handler.log)
            self.send_body(text.encode())
        elif url.path.startswith("/postback/"):
            self.send_scripted(url.path[len("/postback/"):])
        else:
            self.send_body(b"not here", status=404)

    def send_scripted(self, name):
        base = os.path.join(Handler.folder, os.path.basename(name))
        if os.path.exists(base + ".hold"):
            open(base + ".held", "w").close()
            deadline = time.monotonic() + 20
            while os.path.exists(base + ".hold") and time.monotonic() < deadline:
                time.sleep(0.02)
        status = 200
        if os.path.exists(base + ".status"):
            with open(base + ".status") as f:
                status = int(f.read())
        body = b""
        if os.path.exists(base + ".body"):
            with open(base + ".body", "rb") as f:
                body = f.read()
        self.send_body(body, status=status)

    def send_body(self, data, status=200, chunked=False, extra=None):
        self.send_response(status)
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(data), 1000):
                chunk = data[start:start + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    # The handshake runs in the connection's own thread, so a client that
    # refuses the certificate or stalls holds up nobody else.
    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def main():
    folder, host = sys.argv[1], sys.argv[2]
    make_certificates(folder, host)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    Handler.folder = folder
    server = Server(context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
