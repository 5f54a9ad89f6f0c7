"""Lists, uploads and downloads over FTP with TLS with active data connections.

Usage: active_ftps_client.py HOST PORT USER PASSWORD CA_FILE LOCAL_FOLDER

curl 7.88.1 cannot make active data connections with TLS, so this client
(Python's ftplib, reusing the control connection's TLS session for the data
connections as servers demand) shows that the server can. Certificate and
host-name checks stay on.
"""

import ftplib
import ssl
import sys


class SessionReusingClient(ftplib.FTP_TLS):
    def ntransfercmd(self, cmd, rest=None):
        connection, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            connection = self.context.wrap_socket(
                connection, server_hostname=self.host, session=self.sock.session)
        return connection, size


def main(host, port, user, password, ca_file, local):
    context = ssl.create_default_context(cafile=ca_file)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    client = SessionReusingClient(context=context, timeout=20)
    client.connect(host, int(port))
    client.login(user, password)
    client.prot_p()
    client.set_pasv(False)
    print("\n".join(client.nlst()))
    with open(local + "/upload.txt", "rb") as f:
        client.storbinary("STOR uploaded.txt", f)
    with open(local + "/downloaded.txt", "wb") as f:
        client.retrbinary("RETR served.txt", f.write)
    client.quit()


if __name__ == "__main__":
    main(*sys.argv[1:])
