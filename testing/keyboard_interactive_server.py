"""SSH server for keyboard-interactive sign-in tests, with SFTP.

Usage: keyboard_interactive_server.py CONFIG.json

The configuration names the host key, the folder served over SFTP (shown as
"/"), the user, the rounds of prompts with their expected answers, a delay
before each round is sent, and the file to write the listening port to.
"""

import asyncio
import json
import logging
import os
import sys
import warnings

# Debian's asyncssh imports ciphers that the cryptography package calls deprecated.
warnings.simplefilter("ignore")
import asyncssh  # noqa: E402

log = logging.getLogger("kbdint")


class Server(asyncssh.SSHServer):
    def __init__(self, config):
        self.config = config
        self.round = 0

    def connection_made(self, connection):
        log.info("connection from %s", connection.get_extra_info("peername")[0])

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return False

    def public_key_auth_supported(self):
        return False

    def kbdint_auth_supported(self):
        return True

    async def challenge(self):
        await asyncio.sleep(self.config["delay_seconds"])
        current = self.config["rounds"][self.round]
        log.info("round %d sent with %d prompts", self.round + 1, len(current["prompts"]))
        prompts = [(p["text"], p["echo"]) for p in current["prompts"]]
        return current["name"], current["instruction"], "", prompts

    async def get_kbdint_challenge(self, username, lang, submethods):
        self.username = username
        self.round = 0
        return await self.challenge()

    async def validate_kbdint_response(self, username, responses):
        expected = [p["answer"] for p in self.config["rounds"][self.round]["prompts"]]
        if username != self.config["user"] or list(responses) != expected:
            log.info("round %d answered wrongly", self.round + 1)
            return False
        log.info("round %d answered", self.round + 1)
        self.round += 1
        if self.round < len(self.config["rounds"]):
            return await self.challenge()
        log.info("signed in as %s", username)
        return True


async def main(config):
    root = config["root"]

    def sftp(channel):
        return asyncssh.SFTPServer(channel, chroot=root)

    server = await asyncssh.create_server(
        lambda: Server(config),
        "127.0.0.1",
        0,
        server_host_keys=[config["host_key"]],
        sftp_factory=sftp,
        allow_scp=False,
    )
    port = server.sockets[0].getsockname()[1]
    temporary = config["port_file"] + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(port))
    os.rename(temporary, config["port_file"])
    log.info("listening on port %d", port)
    await server.wait_closed()


if __name__ == "__main__":
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(name)s %(message)s")
    logging.getLogger("asyncssh").setLevel(logging.WARNING)
    with open(sys.argv[1]) as f:
        settings = json.load(f)
    asyncio.run(main(settings))
