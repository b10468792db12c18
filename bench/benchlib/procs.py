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


def pss_kib(pid, fields=("Pss",)):
    """The sum of these smaps_rollup fields, in KiB."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in fields:
                    total += int(rest.split()[0])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return total


def own_pss_mib(root):
    """PSS of root's tree without its file mappings: the heaps and buffers that
    a leak grows. The libraries' share of PSS moves with every other process
    that maps them, so it says nothing about the program itself over time."""
    return sum(pss_kib(pid, ("Pss_Anon", "Pss_Shmem")) for pid in tree(root)) / 1024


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


def pss_by_mapping(pids, top=10):
    """The largest PSS shares summed over `pids` by what is mapped (a file's
    name, or [anon], [heap]…), in MiB, largest first."""
    sums = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps") as f:
                name = None
                for line in f:
                    words = line.split()
                    if not words[0].endswith(":"):
                        name = os.path.basename(words[5]) if len(words) > 5 else "[anon]"
                    elif words[0] == "Pss:" and name is not None:
                        sums[name] = sums.get(name, 0) + int(words[1])
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    ranked = sorted(sums.items(), key=lambda kv: -kv[1])[:top]
    return {name: round(kib / 1024, 1) for name, kib in ranked}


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


class ThreadCpuWindow(CpuWindow):
    """CPU time of every thread of a set of processes between start() and
    stop(), as percent of one core, summed by "process/thread" name."""

    def _ticks(self):
        out = {}
        for pid in self.pids_fn():
            try:
                process = _stat(pid)["comm"]
                tids = os.listdir(f"/proc/{pid}/task")
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                continue
            for tid in tids:
                try:
                    st = _stat(f"{pid}/task/{tid}")
                except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                    continue
                out[(tid, st["start"])] = (f"{process}/{st['comm']}", st["ticks"])
        return out

    def stop(self, least=0.1):
        after = self._ticks()
        wall = time.monotonic() - self.t0
        used = {}
        for key, (name, ticks) in after.items():
            used[name] = used.get(name, 0) + ticks - self.before.get(key, (name, 0))[1]
        shares = {name: round(100.0 * t / CLK_TCK / wall, 2) for name, t in used.items()}
        return dict(sorted(((n, v) for n, v in shares.items() if v >= least), key=lambda kv: -kv[1]))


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
