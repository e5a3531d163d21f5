#!/usr/bin/python3
"""Prints what the program with process id <pid> shows, as a screen reader reads it through
the accessibility bus (AT-SPI) of the session bus in DBUS_SESSION_BUS_ADDRESS: the text of
each message box (an accessible of role "alert", which Qt names "alert message"), one line per
box, its labels joined by a space; or, given a role, the name of each accessible of that role
in the program's windows, one a line (a "combo box" is named by the item it shows); or, with
"controls", each control a user sets in the windows (check boxes, radio buttons, spin boxes,
lists), one a line: its role, its name and what it is set to (checked or unchecked; a spin
box's value), separated by tabs. With "checked", the name of each accessible of that role that
is checked (a menu's checked item), one a line. With "act", does to the accessible of that role
and name what a user does: "focus" gives it the keyboard focus, any other word does its action
of that name.

    message_box_text.py <pid> [role]
    message_box_text.py <pid> controls
    message_box_text.py <pid> checked <role>
    message_box_text.py <pid> act <role> <name> <focus|action>"""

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

    def checked(ref):
        # The state set's bits, ATSPI_STATE_CHECKED (4) among them.
        return bool(node(ref).GetState(dbus_interface=ACCESSIBLE)[0] & (1 << 4))

    def checked_of_role(ref, wanted):
        found = [name(ref)] if role(ref) == wanted and checked(ref) else []
        for child in children(ref):
            found += checked_of_role(child, wanted)
        return found

    def state(ref):
        kind = role(ref)
        if kind in ("check box", "radio button"):
            return "checked" if checked(ref) else "unchecked"
        if kind == "spin box":
            return "%g" % node(ref).Get("org.a11y.atspi.Value", "CurrentValue",
                                         dbus_interface="org.freedesktop.DBus.Properties")
        return ""

    def controls(ref):
        if role(ref) in ("check box", "radio button", "spin box", "combo box"):
            return ["\t".join((role(ref), name(ref), state(ref)))]
        found = []
        for child in children(ref):
            found += controls(child)
        return found

    def find(ref, wanted, wanted_name):
        if role(ref) == wanted and name(ref) == wanted_name:
            return ref
        for child in children(ref):
            found = find(child, wanted, wanted_name)
            if found:
                return found
        return None

    def act(application, wanted, wanted_name, what):
        ref = find(application, wanted, wanted_name)
        if ref is None:
            sys.exit("no %s named %s" % (wanted, wanted_name))
        target = node(ref)
        if what == "focus":
            if not target.GrabFocus(dbus_interface="org.a11y.atspi.Component"):
                sys.exit("the focus was not given")
            return
        actions = "org.a11y.atspi.Action"
        for i in range(int(target.Get(actions, "NActions", dbus_interface="org.freedesktop.DBus.Properties"))):
            if str(target.GetName(i, dbus_interface=actions)) == what:
                target.DoAction(i, dbus_interface=actions)
                return
        sys.exit("no action %s" % what)

    for application in children(("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")):
        if int(daemon.GetConnectionUnixProcessID(application[0], dbus_interface="org.freedesktop.DBus")) == pid:
            if len(sys.argv) < 3:
                texts = boxes(application)
            elif sys.argv[2] == "controls":
                texts = controls(application)
            elif sys.argv[2] == "checked":
                texts = checked_of_role(application, sys.argv[3])
            elif sys.argv[2] == "act":
                act(application, sys.argv[3], sys.argv[4], sys.argv[5])
                texts = []
            else:
                texts = named(application, sys.argv[2])
            for text in texts:
                print(text)


if __name__ == "__main__":
    main()
