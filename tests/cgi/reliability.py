"""Shared by the reliability tests: the fault seam, a strict reader of tunlet.ini, and the
summary lines that scripts/test-stages/50-reliability.sh prints after the run."""

import os

from harness import BUILD_DIR, WINDOWS

FAULT_SHIM = os.path.join(BUILD_DIR, "tests", "fault", "libtunlet_fail_io.so") if BUILD_DIR else ""
# The status with which the seam ends a process at rename().
FAULT_EXIT = 86


def shim_available():
    return not WINDOWS and bool(FAULT_SHIM) and os.path.exists(FAULT_SHIM)


def fault_env(mode, **extra):
    """Environment entries that preload the seam in `mode` into the program."""
    env = {"LD_PRELOAD": FAULT_SHIM, "TUNLET_FAULT": mode}
    # A sanitizer build insists on coming first in the library list; the seam comes first.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.update(extra)
    return env


def parse_ini(data):
    """Reads a settings file as the program saves it, strictly: every line ends in CR LF, each
    section is a "[name]" line, its "key=value" lines and one empty line. Returns
    {section: {key: value}} with names folded to lower case; raises ValueError for a file that
    is torn or not in the saved form."""
    if data == b"":
        return {}
    if not data.endswith(b"\r\n\r\n"):
        raise ValueError("does not end with an empty line: %r" % data[-40:])
    sections = {}
    current = None
    for line in data.split(b"\r\n")[:-1]:
        if b"\r" in line or b"\n" in line:
            raise ValueError("stray line end in %r" % line)
        if current is None:
            if not (line.startswith(b"[") and line.endswith(b"]")):
                raise ValueError("expected a section line, got %r" % line)
            current = sections.setdefault(line[1:-1].lower(), {})
        elif line == b"":
            current = None
        elif b"=" in line:
            key, value = line.split(b"=", 1)
            current.setdefault(key.lower(), value)
        else:
            raise ValueError("not a key line: %r" % line)
    if current is not None:
        raise ValueError("last section not ended by an empty line")
    return sections


class Summary:
    """Counts what a test module proved and writes one line for the stage to print."""

    def __init__(self, name, label, outcome):
        self.name, self.label, self.outcome, self.items = name, label, outcome, []

    def add(self, item):
        self.items.append(item)

    def write(self):
        line = ("%s: %d, %s" % (self.label, len(self.items), self.outcome) if self.items else
                "%s: not tried in this build" % self.label)
        detail = "  " + "; ".join(self.items)
        print(line + "\n" + detail)
        if BUILD_DIR:
            folder = os.path.join(BUILD_DIR, "reliability")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, self.name + ".txt"), "w") as f:
                f.write(line + "\n" + detail + "\n")
