#!/usr/bin/python3
"""Prints what the program with process id <pid> shows, as a screen reader reads it through
the accessibility bus (AT-SPI) of the session bus in DBUS_SESSION_BUS_ADDRESS: the text of
each message box (an accessible of role "alert", which Qt names "alert message"), one line per
box, its labels joined by a space; or, given a role, the name of each accessible of that role
in the program's windows, one a line (a "combo box" is named by the item it shows).

    message_box_text.py <pid> [role]"""

import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"


def main():
    pid = int(sys.argv[1])
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")

    def node(ref):
        return bus.get_object(ref[0], ref[1], introspect=False)

    def children(ref):
        return node(ref).GetChildren(dbus_interface=ACCESSIBLE)

    def role(ref):
        return str(node(ref).GetRoleName(dbus_interface=ACCESSIBLE))

    def name(ref):
        return str(node(ref).Get(ACCESSIBLE, "Name", dbus_interface="org.freedesktop.DBus.Properties"))

    def labels(ref):
        found = [name(ref)] if role(ref) == "label" else []
        for child in children(ref):
            found += labels(child)
        return found

    def named(ref, wanted):
        if role(ref) == wanted:
            return [name(ref)]
        found = []
        for child in children(ref):
            found += named(child, wanted)
        return found

    def boxes(ref):
        if role(ref) in ("alert", "alert message"):
            return [" ".join(text for text in labels(ref) if text)]
        found = []
        for child in children(ref):
            found += boxes(child)
        return found

    for application in children(("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")):
        if int(daemon.GetConnectionUnixProcessID(application[0], dbus_interface="org.freedesktop.DBus")) == pid:
            for text in boxes(application) if len(sys.argv) < 3 else named(application, sys.argv[2]):
                print(text)


if __name__ == "__main__":
    main()
