"""Process trees, memory (PSS from smaps_rollup) and CPU time (from /proc/PID/stat)."""

import os
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        raw = f.read()
    # comm may hold spaces and parentheses: split after the last ")".
    head, _, rest = raw.rpartition(")")
    fields = rest.split()
    return {
        "comm": head.partition("(")[2],
        "ppid": int(fields[1]),
        "sid": int(fields[3]),
        "ticks": int(fields[11]) + int(fields[12]),
        "start": int(fields[19]),
    }


def all_stats():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                out[int(name)] = _stat(name)
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                pass
    return out


def tree(root, stats=None):
    """root and every descendant (by parent pid), plus anything left in root's
    session: WebKit's and Chromium's helpers are children or stay in the session."""
    stats = stats if stats is not None else all_stats()
    children = {}
    for pid, st in stats.items():
        children.setdefault(st["ppid"], []).append(pid)
    found, stack = set(), [root]
    while stack:
        pid = stack.pop()
        if pid in found or pid not in stats:
            continue
        found.add(pid)
        stack.extend(children.get(pid, []))
    found.update(pid for pid, st in stats.items() if st["sid"] == root)
    return {pid: stats[pid] for pid in found}


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def status_kib(pid, field):
    """A "VmHWM"-style field of /proc/PID/status, in KiB."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def _chromium_type(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # Chromium rewrites its title: arguments end up joined by spaces.
            args = f.read().replace(b"\0", b" ").split()
    except OSError:
        return None
    for a in args:
        if a.startswith(b"--type="):
            sub = next((x for x in args if x.startswith(b"--utility-sub-type=")), b"")
            return "chromium " + (sub.split(b"=")[1].decode().split(".")[0] if sub else a[7:].decode())
    return "chromium browser"


def kind(comm, pid=None):
    """Groups helper processes by what they are for the breakdown."""
    c = comm.lower()
    if c == "chromium" and pid is not None:
        return _chromium_type(pid) or comm
    if "webprocess" in c:
        return "web"
    if "networkprocess" in c:
        return "network"
    if "gpuprocess" in c:
        return "gpu"
    return comm


def memory(root):
    """Total PSS in MiB of root's tree and a breakdown by process kind."""
    procs = tree(root)
    parts = {}
    for pid, st in procs.items():
        k = kind(st["comm"], pid)
        parts[k] = parts.get(k, 0) + pss_kib(pid)
    return sum(parts.values()) / 1024, {k: v / 1024 for k, v in parts.items()}


class CpuWindow:
    """CPU time of a set of processes between start() and stop(), as percent
    of one core; processes born inside the window count from zero."""

    def __init__(self, pids_fn):
        self.pids_fn = pids_fn

    def _ticks(self):
        out = {}
        for pid in self.pids_fn():
            try:
                st = _stat(pid)
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                continue
            out[(pid, st["start"])] = st["ticks"]
        return out

    def start(self):
        self.t0 = time.monotonic()
        self.before = self._ticks()
        return self

    def stop(self):
        after = self._ticks()
        wall = time.monotonic() - self.t0
        used = sum(t - self.before.get(key, 0) for key, t in after.items())
        return 100.0 * used / CLK_TCK / wall


def tree_pids(root):
    return lambda: list(tree(root))


def drop_caches():
    """Cold start where the kernel lets us: True when the page cache was dropped."""
    try:
        os.sync()
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False
