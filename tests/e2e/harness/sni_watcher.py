"""A stand-in desktop tray host: owns org.kde.StatusNotifierWatcher so that an
AppIndicator registers its item over D-Bus instead of falling back to a
GtkStatusIcon. Run as a separate process (python3 sni_watcher.py); it prints
"ready" once the name is owned and one line per registration.
"""

import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, loop):
        self.loop = loop
        self.items = []  # "bus_name/object/path", in registration order
        self.conn = None
        self.info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_bus(self, conn, _name):
        self.conn = conn
        conn.register_object(PATH, self.info, self.on_call, self.on_get_property, None)
        # Drop items whose owner leaves, as a real host does.
        conn.signal_subscribe(
            "org.freedesktop.DBus",
            "org.freedesktop.DBus",
            "NameOwnerChanged",
            "/org/freedesktop/DBus",
            None,
            Gio.DBusSignalFlags.NONE,
            self.on_owner_changed,
        )

    def on_acquired(self, _conn, _name):
        print("ready", flush=True)

    def on_lost(self, _conn, _name):
        print(f"lost {NAME}", file=sys.stderr, flush=True)
        self.loop.quit()

    def on_call(self, conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # AppIndicator passes its object path; others pass a bus name.
            item = sender + service if service.startswith("/") else service + "/StatusNotifierItem"
            if item not in self.items:
                self.items.append(item)
                conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
            print(f"registered {item}", flush=True)
        invocation.return_value(None)

    def on_get_property(self, _conn, _sender, _path, _iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(self, conn, _sender, _path, _iface, _signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        for item in [i for i in self.items if i.split("/", 1)[0] == name]:
            self.items.remove(item)
            conn.emit_signal(None, PATH, NAME, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))
            print(f"unregistered {item}", flush=True)


def main():
    loop = GLib.MainLoop()
    watcher = Watcher(loop)
    Gio.bus_own_name(
        Gio.BusType.SESSION,
        NAME,
        Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
        watcher.on_bus,
        watcher.on_acquired,
        watcher.on_lost,
    )
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
