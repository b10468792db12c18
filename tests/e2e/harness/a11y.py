"""Reading and driving the app over the accessibility bus, as a screen reader would.

Everything polls: WebKit emits no event for many changes (e.g. a button's
text), and references go defunct when the DOM changes, so look elements up
again after acting.
"""

import functools
import time

import pyatspi
from gi.repository import Atspi, GLib

from .poll import pump, wait_until

DEFAULT_TIMEOUT = 15.0
FRESH_ATTEMPTS = 20


class Gone(Exception):
    """The accessible went away under us (the page removed its element)."""


def _reads(fn):
    """A failed D-Bus call on an accessible means it is gone ("The application
    no longer exists", "unknown object"): say so with one exception type."""

    @functools.wraps(fn)
    def read(acc, *args, **kwargs):
        try:
            return fn(acc, *args, **kwargs)
        except (GLib.Error, RuntimeError) as error:
            raise Gone(f"{fn.__name__}: {error}") from error

    return read


def fresh(probe, attempts=FRESH_ATTEMPTS, interval=0.05):
    """Runs a walk over the tree; when it meets an accessible that has gone,
    looks again from the start, so one removed element never fails a read."""
    for attempt in range(attempts):
        try:
            return probe()
        except Gone:
            if attempt == attempts - 1:
                raise
            pump()
            time.sleep(interval)


def role_of(role):
    if isinstance(role, str):
        # "push button" / "push_button" / "PUSH_BUTTON" all name the same role.
        return getattr(Atspi.Role, role.replace(" ", "_").upper())
    return role


@_reads
def role_name(acc):
    return acc.getRoleName()


@_reads
def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


@_reads
def attributes(acc):
    out = {}
    for item in acc.getAttributes() or []:
        key, _, value = item.partition(":")
        out[key] = value
    return out


def children(acc):
    try:
        count = acc.childCount
    except Exception:  # noqa: BLE001 - defunct object: nothing below it
        return []
    out = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:  # noqa: BLE001
            continue
        if child is not None:
            out.append(child)
    return out


def descendants(root, max_depth=60):
    """Depth-first, document order, root excluded."""
    stack = [(c, 1) for c in reversed(children(root))]
    while stack:
        acc, depth = stack.pop()
        yield acc
        if depth < max_depth:
            stack.extend((c, depth + 1) for c in reversed(children(acc)))


@_reads
def name(acc):
    return acc.name or ""


def matches(acc, role=None, name=None, id=None, predicate=None):
    try:
        if role is not None and acc.getRole() != role_of(role):
            return False
        if name is not None and (acc.name or "") != name:
            return False
        if id is not None and attributes(acc).get("id") != id:
            return False
        return predicate is None or predicate(acc)
    except Exception:  # noqa: BLE001 - went defunct while we looked: gone, so no match
        return False


def texts(root):
    """The non-empty texts below root (an accessible, or a function that looks
    it up) in document order; None when there is no root. An element that
    vanishes during the walk makes the walk look up the root and start again."""

    def walk():
        top = root() if callable(root) else root
        if top is None:
            return None
        return [t for t in (text(acc).strip() for acc in descendants(top)) if t]

    return fresh(walk)


def find_all(root, role=None, name=None, id=None, predicate=None):
    return [a for a in descendants(root) if matches(a, role, name, id, predicate)]


def find_now(root, role=None, name=None, id=None, predicate=None):
    for acc in descendants(root):
        if matches(acc, role, name, id, predicate):
            return acc
    return None


def find(root, role=None, name=None, id=None, predicate=None, timeout=DEFAULT_TIMEOUT):
    """First descendant matching every given criterion, polled until it appears."""
    what = ", ".join(f"{k}={v!r}" for k, v in (("role", role), ("name", name), ("id", id)) if v is not None)
    return wait_until(
        lambda: find_now(root, role, name, id, predicate),
        timeout=timeout,
        what=f"accessible {what or 'matching predicate'}",
    )


def gone(root, role=None, name=None, id=None, predicate=None, timeout=DEFAULT_TIMEOUT):
    wait_until(
        lambda: find_now(root, role, name, id, predicate) is None,
        timeout=timeout,
        what=f"role={role!r} name={name!r} id={id!r} to disappear",
    )


def desktop():
    return pyatspi.Registry.getDesktop(0)


def app_now(name, pid=None):
    """The application registered on the accessibility bus; pid tells apart an
    instance that is still shutting down from the one under test."""
    for app in children(desktop()):
        try:
            if app.name == name and (pid is None or app.get_process_id() == pid):
                return app
        except Exception:  # noqa: BLE001
            continue
    return None


def find_app(name, pid=None, timeout=DEFAULT_TIMEOUT):
    return wait_until(
        lambda: app_now(name, pid), timeout=timeout, what=f"application {name!r} (pid {pid}) on the a11y bus"
    )


def window_now(app, title):
    for win in children(app):
        if matches(win, name=title) and win.getRole() in (Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.DIALOG):
            return win
    return None


def find_window(app, title, timeout=DEFAULT_TIMEOUT):
    return wait_until(lambda: window_now(app, title), timeout=timeout, what=f"window {title!r}")


def find_document(root, name=None, timeout=DEFAULT_TIMEOUT):
    """The web page's document; its tree is served by WebKit's web process."""
    return find(root, role=Atspi.Role.DOCUMENT_WEB, name=name, timeout=timeout)


@_reads
def document_attributes(doc):
    d = doc.queryDocument()
    return {k: v for k, _, v in (a.partition(":") for a in d.getAttributes() or [])}


@_reads
def text(acc):
    """The accessible's own text (Text interface), else its name."""
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return acc.name or ""


@_reads
def action_names(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(acc, *preferred):
    """Performs the first available action among preferred names (a real click for "press")."""
    names = action_names(acc)
    for wanted in preferred or ("press", "click", "activate", "jump"):
        if wanted in names:
            return acc.queryAction().doAction(names.index(wanted))
    raise AssertionError(f"{role_name(acc)} {acc.name!r} has none of {preferred}; has {names}")


def press(acc):
    return do_action(acc, "press", "click", "activate")


@_reads
def value(acc):
    return acc.queryValue().currentValue


@_reads
def set_value(acc, new_value):
    """Sets a range; WebKit fires the DOM input and change events. Values come
    back as 32-bit floats, so compare with a tolerance."""
    acc.queryValue().currentValue = float(new_value)


@_reads
def value_range(acc):
    v = acc.queryValue()
    return v.minimumValue, v.maximumValue, v.minimumIncrement


@_reads
def extents(acc, coords=pyatspi.DESKTOP_COORDS):
    e = acc.queryComponent().getExtents(coords)
    return e.x, e.y, e.width, e.height


@_reads
def grab_focus(acc):
    return acc.queryComponent().grabFocus()


def is_showing(acc):
    return "showing" in states(acc)


def dump(root, max_depth=40):
    """The tree as indented text: for failure messages and exploring."""
    lines = []

    def walk(acc, depth):
        try:
            lines.append(f"{'  ' * depth}[{role_name(acc)}] {acc.name!r} {attributes(acc).get('id', '')}")
        except Exception as error:  # noqa: BLE001
            lines.append(f"{'  ' * depth}<{error!r}>")
            return
        if depth < max_depth:
            for c in children(acc):
                walk(c, depth + 1)

    walk(root, 0)
    return "\n".join(lines)
