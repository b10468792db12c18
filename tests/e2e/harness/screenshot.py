"""A window's pixels from the X server, saved as PNG (Gdk in a child process, so
the test process never opens a GTK display of its own)."""

import subprocess
import sys


def grab(display, xid, path):
    subprocess.run([sys.executable, __file__, display, str(xid), path], check=True, timeout=30)


def _main(display_name, xid, path):
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11

    display = Gdk.Display.open(display_name)
    window = GdkX11.X11Window.foreign_new_for_display(display, int(xid))
    pixbuf = Gdk.pixbuf_get_from_window(window, 0, 0, window.get_width(), window.get_height())
    pixbuf.savev(path, "png", ["compression"], ["9"])


if __name__ == "__main__":
    _main(*sys.argv[1:])
