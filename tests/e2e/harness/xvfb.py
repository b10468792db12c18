import os
import subprocess

from .poll import stop_process


class Xvfb:
    """A private X server; -displayfd lets the server pick a free display number."""

    def __init__(self, log_path, size="1280x800x24"):
        self.log_path = log_path
        read_fd, write_fd = os.pipe()
        # -noreset: without it the server resets when the last client leaves and
        # the app dies with "cannot open display".
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,),
            stdout=subprocess.DEVNULL,
            stderr=open(log_path, "wb"),
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"Xvfb did not report a display: {log.read()}")
        self.display = f":{number}"

    def stop(self):
        stop_process(self.proc)
