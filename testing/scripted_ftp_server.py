"""FTP server (passive data only) for replies real servers won't give on demand.

Usage: scripted_ftp_server.py CONFIG.json

Serves the configured root folder as "/" to one user and, following the
configuration, replaces chosen replies (421 also closes the connection),
answers LIST with bare names, hides dot-files from LIST unless given "-a",
sends fixed or generated listings and its own reply after them, gives
chosen names a fixed MLSD unique fact, answers the listings of named folders
only after a pause, and makes
named files (or the listings of named folders) grow, stall, hold or break off
while they are transferred.
"""

import json
import logging
import os
import posixpath
import select
import socket
import socketserver
import stat
import sys
import threading
import time

log = logging.getLogger("ftp")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


class Closed(Exception):
    pass


class Session(socketserver.StreamRequestHandler):
    config = None
    lock = threading.Lock()
    used = {}  # reply rule index -> times used, across connections

    def setup(self):
        super().setup()
        self.cwd = "/"
        self.user = None
        self.signed_in = False
        self.passive = None
        self.offset = 0
        self.rename_from = None

    # Control connection

    def send(self, line):
        log.info("> %s", line)
        self.wfile.write(line.encode("utf-8", "surrogateescape") + b"\r\n")
        self.wfile.flush()
        if line.startswith("421"):
            raise Closed()

    def handle(self):
        try:
            self.send(self.config["greeting"])
            while True:
                raw = self.rfile.readline()
                if not raw:
                    return
                line = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
                log.info("< %s", "PASS ****" if line.upper().startswith("PASS ") else line)
                verb, _, argument = line.partition(" ")
                verb = verb.upper()
                if self.scripted(verb, argument):
                    continue
                handler = getattr(self, "do_" + verb, None)
                if handler is None:
                    self.send("502 Command not implemented.")
                elif not self.signed_in and verb not in ("USER", "PASS", "QUIT", "FEAT", "SYST"):
                    self.send("530 Please sign in with USER and PASS.")
                else:
                    handler(argument)
        except (Closed, ConnectionError):
            pass
        finally:
            self.close_passive()

    def scripted(self, verb, argument):
        """Sends a configured reply in place of the normal handling."""
        for index, rule in enumerate(self.config["replies"]):
            command = rule["command"].upper()
            if command not in (verb, (verb + " " + argument).upper()):
                continue
            with self.lock:
                used = self.used.get(index, 0)
                if rule["times"] and used >= rule["times"]:
                    continue
                self.used[index] = used + 1
            if verb in ("RETR", "STOR", "APPE", "LIST", "NLST", "MLSD"):
                self.close_passive()
            self.send(rule["reply"])
            return True
        return False

    # Paths

    def virtual(self, argument):
        return posixpath.normpath(posixpath.join(self.cwd, argument or "."))

    def local(self, argument):
        path = self.virtual(argument)
        return os.path.join(self.config["root"], path.lstrip("/")) if path != "/" else self.config["root"]

    # Data connections

    def open_passive(self):
        self.close_passive()
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        self.passive = listener
        return listener.getsockname()[1]

    def close_passive(self):
        if self.passive:
            self.passive.close()
            self.passive = None

    def data_connection(self):
        if not self.passive:
            self.send("425 Use EPSV or PASV first.")
            return None
        try:
            connection, _ = self.passive.accept()
        except OSError:
            self.close_passive()
            self.send("425 Cannot open data connection.")
            return None
        self.close_passive()
        return connection

    def fault_for(self, argument):
        name = posixpath.basename(self.virtual(argument))
        for fault in self.config["faults"]:
            if fault["name"] == name:
                return fault
        return None

    def send_data(self, chunks, fault=None, done="226 Transfer complete."):
        """Sends the chunks on a new data connection, then `done`; returns False when a fault ended it."""
        connection = self.data_connection()
        if connection is None:
            return False
        self.send("150 Opening BINARY mode data connection.")
        sent = 0
        try:
            for chunk in chunks:
                if fault and fault["kind"] == "hold" and sent + len(chunk) >= fault["bytes"]:
                    connection.sendall(chunk[: fault["bytes"] - sent])
                    self.hold()
                    connection.sendall(chunk[fault["bytes"] - sent:])
                    sent += len(chunk)
                    fault = None
                    continue
                if fault and fault["kind"] in ("stall", "abort") and sent + len(chunk) >= fault["bytes"]:
                    connection.sendall(chunk[: fault["bytes"] - sent])
                    if fault["kind"] == "stall":
                        log.info("stalling after %d bytes", fault["bytes"])
                        self.stall(connection)
                        return False
                    connection.close()
                    self.send("426 Connection closed; transfer aborted.")
                    return False
                connection.sendall(chunk)
                sent += len(chunk)
        except OSError:
            connection.close()
            self.send("426 Connection closed; transfer aborted.")
            return False
        connection.close()
        for line in done.split("\n")[:-1]:
            log.info("> %s", line)
            self.wfile.write(line.encode("utf-8") + b"\r\n")
        self.send(done.split("\n")[-1])
        return True

    def hold(self):
        """Waits for the test's release file."""
        log.info("holding after data")
        while not os.path.exists(self.config["release_file"]):
            time.sleep(0.02)

    def stall(self, connection):
        """Stays silent, reading nothing more, until the client hangs up."""
        try:
            while True:
                readable, _, _ = select.select([self.connection], [], [], 0.5)
                if readable and self.connection.recv(1, socket.MSG_PEEK) == b"":
                    return
                if readable:
                    time.sleep(0.1)  # a command arrived; it stays unanswered
        except OSError:
            pass
        finally:
            connection.close()

    # Commands

    def do_USER(self, argument):
        self.user = argument
        self.signed_in = False
        self.send("331 Password required.")

    def do_PASS(self, argument):
        if self.user == self.config["user"] and argument == self.config["password"]:
            self.signed_in = True
            self.send("230 Signed in.")
        else:
            self.send("530 Sign-in incorrect.")

    def do_QUIT(self, argument):
        self.send("221 Goodbye.")
        raise Closed()

    def do_SYST(self, argument):
        self.send("215 UNIX Type: L8")

    def do_FEAT(self, argument):
        self.wfile.write(b"211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n"
                         b" UTF8\r\n MLST type*;size*;modify*;unique*;UNIX.mode*;\r\n211 End\r\n")
        self.wfile.flush()

    def do_OPTS(self, argument):
        self.send("200 OK.")

    def do_NOOP(self, argument):
        self.send("200 OK.")

    def do_TYPE(self, argument):
        self.send("200 Type set.")

    def do_PWD(self, argument):
        self.send('257 "%s" is the current folder.' % self.cwd.replace('"', '""'))

    def do_CWD(self, argument):
        if os.path.isdir(self.local(argument)):
            self.cwd = self.virtual(argument)
            self.send("250 Folder changed.")
        else:
            self.send("550 No such folder.")

    def do_CDUP(self, argument):
        self.do_CWD("..")

    def do_EPSV(self, argument):
        self.send("229 Entering Extended Passive Mode (|||%d|)" % self.open_passive())

    def do_PASV(self, argument):
        port = self.open_passive()
        self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))

    def do_REST(self, argument):
        self.offset = int(argument)
        self.send("350 Restarting at %d." % self.offset)

    def do_SIZE(self, argument):
        path = self.local(argument)
        if os.path.isfile(path):
            self.send("213 %d" % os.path.getsize(path))
        else:
            self.send("550 No such file.")

    def do_MDTM(self, argument):
        path = self.local(argument)
        if os.path.isfile(path):
            self.send("213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(path))))
        else:
            self.send("550 No such file.")

    def do_RETR(self, argument):
        path = self.local(argument)
        offset, self.offset = self.offset, 0
        if not os.path.isfile(path):
            self.close_passive()
            self.send("550 No such file.")
            return
        fault = self.fault_for(argument)

        def chunks():
            with open(path, "rb") as f:
                f.seek(offset)
                while True:
                    chunk = f.read(65536)
                    if not chunk:
                        break
                    yield chunk
            if fault and fault["kind"] == "grow":
                extra = b"+" * fault["bytes"]
                with open(path, "ab") as f:
                    f.write(extra)
                log.info("grew by %d bytes during the transfer", fault["bytes"])
                yield extra

        self.send_data(chunks(), fault)

    def receive(self, argument, mode):
        path = self.local(argument)
        offset, self.offset = self.offset, 0
        fault = self.fault_for(argument)
        connection = self.data_connection()
        if connection is None:
            return
        self.send("150 Ready to receive.")
        received = 0
        with open(path, mode) as f:
            if mode == "r+b":
                f.truncate(offset)
                f.seek(offset)
            while True:
                if fault and received >= fault["bytes"]:
                    if fault["kind"] == "stall":
                        log.info("stalling after %d bytes", received)
                        self.stall(connection)
                        return
                    connection.close()
                    self.send("426 Connection closed; transfer aborted.")
                    return
                limit = 65536 if not fault else max(1, min(65536, fault["bytes"] - received))
                chunk = connection.recv(limit)
                if not chunk:
                    break
                f.write(chunk)
                received += len(chunk)
        connection.close()
        self.send("226 Transfer complete.")

    def do_STOR(self, argument):
        exists = os.path.exists(self.local(argument))
        self.receive(argument, "r+b" if self.offset and exists else "wb")

    def do_APPE(self, argument):
        self.receive(argument, "ab")

    def do_DELE(self, argument):
        try:
            os.remove(self.local(argument))
            self.send("250 Deleted.")
        except OSError:
            self.send("550 Cannot delete.")

    def do_MKD(self, argument):
        try:
            os.mkdir(self.local(argument))
            self.send('257 "%s" created.' % self.virtual(argument))
        except OSError:
            self.send("550 Cannot create folder.")

    def do_RMD(self, argument):
        try:
            os.rmdir(self.local(argument))
            self.send("250 Removed.")
        except OSError:
            self.send("550 Cannot remove folder.")

    def do_RNFR(self, argument):
        self.rename_from = self.local(argument)
        self.send("350 Ready for RNTO.")

    def do_RNTO(self, argument):
        source, self.rename_from = self.rename_from, None
        try:
            os.rename(source, self.local(argument))
            self.send("250 Renamed.")
        except (OSError, TypeError):
            self.send("550 Cannot rename.")

    def do_SITE(self, argument):
        words = argument.split(" ", 2)
        if len(words) == 3 and words[0].upper() == "CHMOD":
            try:
                os.chmod(self.local(words[2]), int(words[1], 8))
                self.send("200 CHMOD done.")
            except (OSError, ValueError):
                self.send("550 CHMOD failed.")
        else:
            self.send("502 Unknown SITE command.")

    # Listings

    def listing(self, verb, argument):
        override = self.config["listings"].get(verb)
        if override is not None:
            return [override.encode("utf-8", "surrogateescape")]
        if self.config["listing_bytes"]:
            return generated(verb, self.config["listing_bytes"])
        folder = self.local("" if argument.startswith("-") else argument)
        names = sorted(os.listdir(folder))
        if self.config["hide_dot_files"] and verb != "MLSD":
            flags = argument.partition(" ")[0] if argument.startswith("-") else ""
            if verb == "LIST" and "a" in flags:
                names = [".", ".."] + names  # as ls -a shows them
            else:
                names = [name for name in names if not name.startswith(".")]
        lines = []
        for name in names:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if verb == "NLST" or (verb == "LIST" and self.config["names_only_list"]):
                lines.append(name)
            elif verb == "MLSD":
                lines.append(mlsd_line(name, info, self.config["unique_facts"].get(name)))
            elif stat.S_ISLNK(info.st_mode):
                # As ls shows a link: its own size, which is its target's length.
                lines.append(list_line(name, info) + " -> " + os.readlink(path))
            else:
                lines.append(list_line(name, info))
        return [("".join(line + "\r\n" for line in lines)).encode("utf-8", "surrogateescape")]

    def list_command(self, verb, argument):
        if not os.path.isdir(self.local("" if argument.startswith("-") else argument)):
            self.close_passive()
            self.send("550 No such folder.")
            return
        name = posixpath.basename(self.virtual("" if argument.startswith("-") else argument))
        pause = self.config.get("listing_pauses", {}).get(name)
        if pause:
            log.info("pausing %d ms before listing %s", pause, name)
            time.sleep(pause / 1000)
        self.send_data(self.listing(verb, argument), self.fault_for(argument),
                       done=self.config["listing_reply"])

    def do_LIST(self, argument):
        self.list_command("LIST", argument)

    def do_NLST(self, argument):
        self.list_command("NLST", argument)

    def do_MLSD(self, argument):
        self.list_command("MLSD", argument)

    def do_MLST(self, argument):
        if not self.config["answers_mlst"]:
            self.send("502 Command not implemented.")
            return
        path = self.virtual(argument)
        try:
            info = os.lstat(self.local(argument))
        except OSError:
            self.send("550 No such file.")
            return
        unique = self.config["unique_facts"].get(posixpath.basename(path))
        self.wfile.write(("250-Listing %s\r\n %s\r\n250 End.\r\n" % (
            path, mlsd_line(path, info, unique))).encode("utf-8", "surrogateescape"))
        self.wfile.flush()


def mlsd_line(name, info, unique=None):
    kind = "dir" if stat.S_ISDIR(info.st_mode) else "file"
    modify = time.strftime("%Y%m%d%H%M%S", time.gmtime(info.st_mtime))
    unique = unique or "%xU%x" % (info.st_dev, info.st_ino)
    return "type=%s;size=%d;modify=%s;unique=%s;UNIX.mode=%04o; %s" % (
        kind, info.st_size, modify, unique, stat.S_IMODE(info.st_mode), name)


def list_line(name, info):
    when = time.localtime(info.st_mtime)
    return "%s 1 owner group %d %s %2d %02d:%02d %s" % (
        stat.filemode(info.st_mode), info.st_size, MONTHS[when.tm_mon - 1], when.tm_mday,
        when.tm_hour, when.tm_min, name)


def generated(verb, total):
    """A listing of exactly `total` bytes of well-formed lines, sent in batches.

    Lines end in LF alone: clients of ASCII listings turn CRLF into LF, so
    this way they receive exactly `total` bytes too.
    """
    if verb == "MLSD":
        template = "type=file;size=1;modify=20240101000000;unique=1U%x; %s\n"
    elif verb == "NLST":
        template = "%.0s%s\n"
    else:
        template = "-rw-r--r-- 1 owner group 1 Jan  1 00:00 %.0s%s\n"
    remaining = total
    number = 0
    batch = []
    while remaining > 0:
        name = "file-%09d" % number
        line = template % (number, name)
        if remaining < 2 * len(line):
            # The last line takes what is left: its name grows or shrinks.
            name = (name + "x" * remaining)[: max(1, len(name) + remaining - len(line))]
            line = template % (number, name)
        data = line.encode()[:remaining]
        remaining -= len(data)
        number += 1
        batch.append(data)
        if len(batch) == 1024:
            yield b"".join(batch)
            batch = []
    yield b"".join(batch)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(threadName)s %(message)s")
    with open(sys.argv[1]) as f:
        Session.config = json.load(f)
    server = Server(("127.0.0.1", 0), Session)
    port = server.server_address[1]
    port_file = Session.config["port_file"]
    with open(port_file + ".tmp", "w") as out:
        out.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    log.info("listening on port %d", port)
    server.serve_forever()


if __name__ == "__main__":
    main()
