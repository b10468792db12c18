"""The tray as a desktop sees it: the watcher process and a dbusmenu reader."""

import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

from .poll import Abort, stop_process, wait_until

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
APP_ID_PROP = "x-app-id"


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def _call(bus_name, path, iface, method, params=None, reply=None, timeout_ms=5000):
    return (
        _bus()
        .call_sync(
            bus_name,
            path,
            iface,
            method,
            params,
            GLib.VariantType.new(reply) if reply else None,
            Gio.DBusCallFlags.NONE,
            timeout_ms,
            None,
        )
        .unpack()
    )


def _get_property(bus_name, path, iface, prop):
    return _call(bus_name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, prop)), "(v)")[
        0
    ]


class WatcherProcess:
    """Runs harness/sni_watcher.py on the session bus. Start it before the app:
    with no watcher the indicator falls back to a GtkStatusIcon after ~100 ms."""

    def __init__(self, log_path):
        script = os.path.join(os.path.dirname(__file__), "sni_watcher.py")
        self.log_path = log_path
        self.proc = subprocess.Popen(
            [sys.executable, script], stdout=subprocess.PIPE, stderr=open(log_path, "wb"), text=True
        )
        self.lines = []
        ready = threading.Event()

        def read():
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))
                if line.startswith("ready"):
                    ready.set()
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(15) or self.proc.poll() is not None:
            self.stop()
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"StatusNotifierWatcher did not start: {log.read()}")

    def items(self):
        return list(_get_property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems"))

    def wait_item(self, bus_name=None, timeout=15):
        """The first registered item ("bus/path"), optionally of one bus name."""

        def probe():
            if self.proc.poll() is not None:
                raise Abort("watcher exited")
            for item in self.items():
                if bus_name is None or item.split("/", 1)[0] == bus_name:
                    return item
            return None

        return wait_until(probe, timeout=timeout, what="a StatusNotifierItem to register")

    def stop(self):
        stop_process(self.proc)


def pid_of(bus_name):
    return _call(
        "org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus",
        "GetConnectionUnixProcessID",
        GLib.Variant("(s)", (bus_name,)),
        "(u)",
    )[0]


class TrayItem:
    def __init__(self, item):
        self.bus_name, _, path = item.partition("/")
        self.path = "/" + path

    def prop(self, name):
        return _get_property(self.bus_name, self.path, ITEM_IFACE, name)

    @property
    def menu_path(self):
        return self.prop("Menu")

    def menu(self):
        return Menu(self.bus_name, self.menu_path)


# Values dbusmenu omits when they are the default.
DEFAULTS = {
    "type": "standard",
    "label": "",
    "enabled": True,
    "visible": True,
    "toggle-type": "",
    "toggle-state": -1,
    "children-display": "",
}


class MenuItem:
    def __init__(self, menu, node_id, props, children):
        self.menu = menu
        self.id = node_id
        self.props = dict(DEFAULTS, **props)
        self.children = children

    def __getitem__(self, key):
        return self.props[key]

    @property
    def label(self):
        return self.props["label"]

    @property
    def app_id(self):
        return self.props.get(APP_ID_PROP)

    @property
    def checked(self):
        return self.props["toggle-state"] == 1

    def walk(self):
        for child in self.children:
            yield child
            yield from child.walk()

    def summary(self):
        """A plain structure for equality asserts: label, kind, state, children."""
        out = {"label": self.label}
        if self.app_id is not None:
            out["id"] = self.app_id
        if self.props["type"] != "standard":
            out["type"] = self.props["type"]
        if not self.props["enabled"]:
            out["enabled"] = False
        if not self.props["visible"]:
            out["visible"] = False
        if self.props["toggle-type"]:
            out["toggle"] = (self.props["toggle-type"], self.props["toggle-state"])
        if self.children:
            out["children"] = [c.summary() for c in self.children]
        return out

    def click(self):
        self.menu.event(self.id, "clicked")


class Menu:
    def __init__(self, bus_name, path):
        self.bus_name = bus_name
        self.path = path

    def layout(self):
        """Root MenuItem of a fresh GetLayout; ids change when the menu is
        rebuilt, so read again before acting."""
        _revision, root = _call(
            self.bus_name, self.path, MENU_IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))"
        )
        return self._node(root)

    def _node(self, raw):
        node_id, props, children = raw
        return MenuItem(self, node_id, props, [self._node(c) for c in children])

    def items(self):
        return list(self.layout().walk())

    def find(self, app_id=None, label=None):
        for item in self.items():
            if (app_id is None or item.app_id == app_id) and (label is None or item.label == label):
                return item
        return None

    def wait_find(self, app_id=None, label=None, timeout=15):
        return wait_until(
            lambda: self.find(app_id, label),
            timeout=timeout,
            what=f"menu item {APP_ID_PROP}={app_id!r} label={label!r}",
        )

    def about_to_show(self, node_id=0):
        return _call(self.bus_name, self.path, MENU_IFACE, "AboutToShow", GLib.Variant("(i)", (node_id,)), "(b)")[0]

    def event(self, node_id, event_id, data=None, timestamp=0):
        _call(
            self.bus_name,
            self.path,
            MENU_IFACE,
            "Event",
            GLib.Variant("(isvu)", (node_id, event_id, data or GLib.Variant("i", 0), timestamp)),
        )

    def click(self, app_id):
        """Activates the item carrying this app id, found afresh. The host
        rebuilds the menu only when what it shows changes, so an id just read
        is current: a click the host does not know is a failure."""
        item = self.wait_find(app_id=app_id)
        self.event(item.id, "clicked")
