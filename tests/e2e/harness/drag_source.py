#!/usr/bin/env python3
"""A window that offers a link for dragging, as a file manager or browser would.

  drag_source.py URI X Y

Shows a small window at (X, Y) whose whole area can be dragged: it offers URI
as text/uri-list and as text. Prints "ready" once it is mapped, then "drop" when
a target accepted the drop or "failed" when none did, and exits after either.
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST, TEXT = 0, 1


def main():
    uri, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 80)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST), Gtk.TargetEntry.new("text/plain", 0, TEXT)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY | Gdk.DragAction.LINK)

    def data_get(_widget, _context, data, info, _time):
        if info == URI_LIST:
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)

    failed = []

    def on_failed(*_):
        failed.append(True)
        return False

    def on_end(*_):
        # drag-failed, when it comes, comes first.
        print("failed" if failed else "drop", flush=True)
        Gtk.main_quit()

    box.connect("drag-data-get", data_get)
    box.connect("drag-failed", on_failed)
    box.connect("drag-end", on_end)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
