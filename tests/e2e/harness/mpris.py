"""The app's media player as the desktop's media controls see it, over D-Bus."""

import subprocess

from gi.repository import Gio, GLib

from .poll import wait_until

BUS_NAME = "org.mpris.MediaPlayer2.sonavel"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


class Player:
    """Calls, property reads and writes, and every PropertiesChanged seen since creation."""

    def __init__(self, timeout=30):
        self.bus = _bus()
        self.changes = []  # (interface, {name: value}) in arrival order
        wait_until(self.owned, timeout=timeout, what=f"{BUS_NAME} on the session bus")
        # Only the app's own player: WebKit's web process publishes another one on the
        # same object path while the page plays audio.
        owner = self.bus.call_sync(
            "org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus",
            "GetNameOwner",
            GLib.Variant("(s)", (BUS_NAME,)),
            None,
            Gio.DBusCallFlags.NONE,
            5000,
            None,
        ).unpack()[0]
        self._subscription = self.bus.signal_subscribe(
            owner, PROPERTIES, "PropertiesChanged", PATH, None, Gio.DBusSignalFlags.NONE, self._changed
        )

    def _changed(self, _bus, sender, _path, _iface, _signal, params):
        interface, changed, _invalidated = params.unpack()
        self.changes.append((interface, changed))

    def close(self):
        self.bus.signal_unsubscribe(self._subscription)

    def owned(self):
        return self.bus.call_sync(
            "org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus",
            "NameHasOwner",
            GLib.Variant("(s)", (BUS_NAME,)),
            None,
            Gio.DBusCallFlags.NONE,
            5000,
            None,
        ).unpack()[0]

    def call(self, method, interface=PLAYER, params=None):
        return self.bus.call_sync(
            BUS_NAME, PATH, interface, method, params, None, Gio.DBusCallFlags.NONE, 5000, None
        ).unpack()

    def get(self, name, interface=PLAYER):
        return self.call("Get", PROPERTIES, GLib.Variant("(ss)", (interface, name)))[0]

    def get_all(self, interface=PLAYER):
        return self.call("GetAll", PROPERTIES, GLib.Variant("(s)", (interface,)))[0]

    def set(self, name, variant, interface=PLAYER):
        self.call("Set", PROPERTIES, GLib.Variant("(ssv)", (interface, name, variant)))

    def wait_property(self, name, expected, timeout=10):
        seen = []

        def probe():
            seen.append(self.get(name))
            return seen[-1] == expected

        wait_until(probe, timeout=timeout, what=lambda: f"{name} = {expected!r}, last read {seen[-1:]}")

    def changed(self, name, predicate=lambda value: True):
        """The values that PropertiesChanged carried for a Player property, in order."""
        return [c[name] for iface, c in self.changes if iface == PLAYER and name in c and predicate(c[name])]


def gdbus_dump():
    """Both interfaces' properties as gdbus prints them: what any shell would read."""
    out = []
    for interface in (ROOT, PLAYER):
        result = subprocess.run(
            [
                "gdbus",
                "call",
                "--session",
                "--dest",
                BUS_NAME,
                "--object-path",
                PATH,
                "--method",
                f"{PROPERTIES}.GetAll",
                interface,
            ],
            check=True,
            capture_output=True,
            text=True,
            timeout=30,
        )
        out.append(
            f"$ gdbus call --session --dest {BUS_NAME} --object-path {PATH} "
            f"--method {PROPERTIES}.GetAll {interface}\n{result.stdout}"
        )
    return "\n".join(out)
