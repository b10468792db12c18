import subprocess
import time

from gi.repository import GLib


class Timeout(AssertionError):
    pass


class Abort(Exception):
    """Raised by a probe when waiting longer is pointless (e.g. the app died)."""


def pump():
    # Lets queued D-Bus signals (cache invalidations) reach libatspi between polls.
    ctx = GLib.MainContext.default()
    while ctx.pending():
        ctx.iteration(False)


def wait_until(probe, timeout=10.0, interval=0.05, what=None):
    """Polls probe() until it returns something truthy and returns that value.

    what names the condition in the timeout message (a callable is asked at
    timeout, to report the state then). Errors raised by probe count as "not yet": accessibles go defunct and
    windows come and go while the app starts. The last one is reported.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            value = probe()
            if value:
                return value
            last_error = None
        except Abort:
            raise
        except Exception as error:  # noqa: BLE001
            last_error = error
        if time.monotonic() >= deadline:
            label = (what() if callable(what) else what) or getattr(probe, "__name__", "condition")
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise Timeout(f"timed out after {timeout:.1f}s waiting for {label}{detail}")
        time.sleep(interval)


def stop_process(proc, grace=5):
    """Terminates a child and reaps it, killing it if it ignores the request."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
