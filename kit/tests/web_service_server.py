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
  /postback/activity.php    a usage report: appends {"content_type", "body"} as one
                            line to FOLDER/activity-requests.jsonl and answers by
                            the script FOLDER/activity-script.json (see serve_activity)
  /postback/NAME            any other route: appends the request as one JSON line to
                            FOLDER/requests.jsonl and answers with the next reply of
                            the queue FOLDER/replies/NAME.json (see serve_scripted)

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
        elif url.path == "/postback/activity.php":
            self.serve_activity(body)
        elif url.path.startswith("/postback/") and "/" not in url.path[len("/postback/"):]:
            self.serve_scripted(url, body)
        elif url.path == "/log":
            with Handler.log_lock:
                text = "\n".join(Handler.log)
            self.send_body(text.encode())
        else:
            self.send_body(b"not here", status=404)

    def serve_activity(self, body):
        """Answers the n-th report with the n-th reply of the script (the last one
        repeats; without a script every report is accepted). A reply is an object:
          status    the HTTP status, 200 unless given
          receipt   members over an accepted receipt that echoes the sent token
                    ({"ok": true, "schema_version": 1, "token": ..., "next_check_seconds":
                    3600}); a member set to null is left out
          json      this JSON value as the body instead of a receipt
          size      this many bytes of "x" as the body instead, "chunked": true
                    sends them without a length
          hold      touches FOLDER/activity-held and waits (20 s at most) for
                    FOLDER/activity-release before it answers
        The reports, tokens included, stay in FOLDER."""
        with Handler.log_lock:
            with open(os.path.join(Handler.folder, "activity-requests.jsonl"), "a") as f:
                f.write(json.dumps({"content_type": self.headers.get("Content-Type", ""),
                                    "body": body.decode("utf-8", "replace")}) + "\n")
            with open(os.path.join(Handler.folder, "activity-requests.jsonl")) as f:
                index = sum(1 for _ in f) - 1
        script = [{}]
        path = os.path.join(Handler.folder, "activity-script.json")
        if os.path.exists(path):
            with open(path) as f:
                script = json.load(f) or [{}]
        reply = script[min(index, len(script) - 1)]
        if reply.get("hold"):
            open(os.path.join(Handler.folder, "activity-held"), "w").close()
            release = os.path.join(Handler.folder, "activity-release")
            deadline = time.time() + 20
            while not os.path.exists(release) and time.time() < deadline:
                time.sleep(0.02)
        status = reply.get("status", 200)
        if "size" in reply:
            self.send_body(b"x" * reply["size"], status=status, chunked=reply.get("chunked", False))
            return
        if "json" in reply:
            self.send_body(json.dumps(reply["json"]).encode(), status=status)
            return
        try:
            token = json.loads(body).get("token")
        except ValueError:
            token = None
        receipt = {"ok": True, "schema_version": 1, "token": token, "next_check_seconds": 3600}
        receipt.update(reply.get("receipt", {}))
        receipt = {k: v for k, v in receipt.items() if v is not None}
        self.send_body(json.dumps(receipt).encode(), status=status)

    def serve_scripted(self, url, body):
        """Logs {"method", "path", "query", "headers", "body"} and answers with the
        first reply of the route's queue, a JSON list; the last reply repeats, and
        a route without replies answers 404. A reply is an object:
          status    the HTTP status, 200 unless given
          headers   extra header fields
          body      this text as the body, or
          size      this many bytes of "x" ("chunked": true sends them without a length)
          hold      touches FOLDER/replies/NAME.held and waits (20 s at most) for
                    FOLDER/replies/NAME.release before it answers
          cut       announces the whole body, sends this many bytes and closes"""
        name = url.path[len("/postback/"):]
        queue_path = os.path.join(Handler.folder, "replies", name + ".json")
        with Handler.log_lock:
            with open(os.path.join(Handler.folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps({"method": self.command, "path": url.path, "query": url.query,
                                    "headers": {k.lower(): v for k, v in self.headers.items()},
                                    "body": body.decode("utf-8", "replace")}) + "\n")
            queue = []
            if os.path.exists(queue_path):
                with open(queue_path) as f:
                    queue = json.load(f)
            if len(queue) > 1:
                with open(queue_path + ".part", "w") as f:
                    json.dump(queue[1:], f)
                os.replace(queue_path + ".part", queue_path)
        if not queue:
            self.send_body(b"no reply scripted", status=404)
            return
        reply = queue[0]
        if reply.get("hold"):
            open(queue_path[:-len(".json")] + ".held", "w").close()
            release = queue_path[:-len(".json")] + ".release"
            deadline = time.time() + 20
            while not os.path.exists(release) and time.time() < deadline:
                time.sleep(0.02)
        data = b"x" * reply["size"] if "size" in reply else reply.get("body", "").encode()
        status = reply.get("status", 200)
        if "cut" in reply:
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:reply["cut"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_body(data, status=status, chunked=reply.get("chunked", False),
                       extra=reply.get("headers"))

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
    os.makedirs(os.path.join(folder, "replies"), exist_ok=True)
    server = Server(context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
