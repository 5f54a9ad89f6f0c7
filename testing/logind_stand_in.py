#!/usr/bin/python3
"""A stand-in for logind on a private bus, for failure injection in tests.

    logind_stand_in.py ADDRESS

Owns org.freedesktop.login1 and serves the part of its Manager interface that
Tervalane uses: Inhibit hands out one end of a fresh pipe as the delay lock
and watches the other end to tell when every copy of it was closed, and
PrepareForSleep is sent when a test asks. A second connection that does not
own the name sends the same signal when asked, as an impostor would. A test
drives it through com.halvexsw.Tervalane.Testing.Logind on the same object.
"""

import os
import select
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
CONTROL = "com.halvexsw.Tervalane.Testing.Logind"


class Impostor(dbus.service.Object):
    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, starting):
        pass


class Manager(dbus.service.Object):
    def __init__(self, connection, impostor):
        super().__init__(connection, PATH)
        self.impostor = impostor
        # The read ends of the pipes whose write ends were handed out.
        self.delays = []
        self.refusing = False

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        if self.refusing or what != "sleep" or mode != "delay":
            raise dbus.exceptions.DBusException(
                "org.freedesktop.DBus.Error.AccessDenied", "refused")
        read_end, write_end = os.pipe()
        handed = dbus.types.UnixFd(write_end)  # takes its own copy
        os.close(write_end)
        self.delays.append(read_end)
        return handed

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, starting):
        pass

    @dbus.service.method(CONTROL, in_signature="b")
    def Sleep(self, starting):
        self.PrepareForSleep(starting)

    @dbus.service.method(CONTROL, in_signature="b")
    def SleepFromImpostor(self, starting):
        self.impostor.PrepareForSleep(starting)

    @dbus.service.method(CONTROL, in_signature="b")
    def RefuseInhibit(self, refusing):
        self.refusing = bool(refusing)

    @dbus.service.method(CONTROL, out_signature="i")
    def Delays(self):
        return len(self.delays)

    @dbus.service.method(CONTROL, out_signature="i")
    def OpenDelays(self):
        # A pipe whose every write end is closed reads as hung up.
        poller = select.poll()
        for read_end in self.delays:
            poller.register(read_end, select.POLLIN)
        closed = {fd for fd, events in poller.poll(0)
                  if events & (select.POLLHUP | select.POLLIN)}
        return len([fd for fd in self.delays if fd not in closed])


def main():
    address = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    impostor_connection = dbus.bus.BusConnection(address)
    impostor = Impostor(impostor_connection, PATH)
    connection = dbus.bus.BusConnection(address)
    manager = Manager(connection, impostor)
    name = dbus.service.BusName("org.freedesktop.login1", connection)
    GLib.MainLoop().run()
    del manager, name


if __name__ == "__main__":
    main()
