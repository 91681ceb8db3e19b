"""Shared by the reliability tests: the fault seam, a strict reader of tunlet.ini, and the
summary lines that scripts/test-stages/50-reliability.sh prints after the run."""

import contextlib
import functools
import os
import sys
import unittest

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


def write_figure(name, line, detail=""):
    """Prints one figure line (and its detail) and keeps it in BUILD_DIR/reliability/NAME.txt
    (or TUNLET_FIGURES_DIR/NAME.txt) for the stage to print after the run."""
    text = line + ("\n  " + detail if detail else "")
    print(text)
    folder = os.environ.get("TUNLET_FIGURES_DIR") or (
        os.path.join(BUILD_DIR, "reliability") if BUILD_DIR else "")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write(text + "\n")


class _SubTestFailed(Exception):
    """Marks a case whose subTests failed, after unittest has recorded them."""


class Summary:
    """The cases of one test module that make up a reliability figure, each counted by what
    happened to it in this run: held, failed, or not tried (skipped, with the reason).

    Mark a whole test method with @SUMMARY.case(NAME) (above any skip decorator), or one
    part of a test with `with SUMMARY.part(NAME):` (inside its subTest); call write() from
    tearDownModule. A declared case that never ran is reported as not tried as well."""

    def __init__(self, name, label, held_word, meaning):
        self.name, self.label, self.held_word, self.meaning = name, label, held_word, meaning
        self.held, self.failed, self.skipped = [], [], []
        self.declared = {}  # NAME -> the test function, for cases marked on a method

    def case(self, name):
        def decorate(function):
            @functools.wraps(function)
            def run(test, *args, **kwargs):
                with self.part(name):
                    result = function(test, *args, **kwargs)
                    # A failed subTest does not end the method; unittest notes it here.
                    outcome = getattr(test, "_outcome", None)
                    if outcome is not None and not getattr(outcome, "success", True):
                        raise _SubTestFailed()
                    return result

            run.summary_case = name
            self.declared[name] = run
            return run

        return decorate

    @contextlib.contextmanager
    def part(self, name):
        try:
            yield
        except unittest.SkipTest as e:
            self.skipped.append((name, str(e)))
            raise
        except _SubTestFailed:
            self.failed.append(name)
            return
        except BaseException:
            self.failed.append(name)
            raise
        self.held.append(name)

    def _never_ran(self, module):
        """(NAME, reason) for each declared case that did not run, with the skip reason of
        its method or of its whole class."""
        seen = set(self.held) | set(self.failed) | {n for n, _ in self.skipped}
        found = []
        for name, run in self.declared.items():
            if name in seen:
                continue
            reason = "the case did not run"
            # The class, which skips all of its cases, then the method as the class holds it
            # (a skip decorator may wrap this one), then this one.
            holders = []
            for cls in vars(module).values() if module else ():
                if isinstance(cls, type) and issubclass(cls, unittest.TestCase):
                    for value in vars(cls).values():
                        if getattr(value, "summary_case", None) == name:
                            holders = [cls, value] + holders
            holders.append(run)
            for holder in holders:
                if getattr(holder, "__unittest_skip__", False):
                    reason = getattr(holder, "__unittest_skip_why__", "") or "skipped"
                    break
            found.append((name, reason))
        return found

    def line(self, module=None):
        skipped = self.skipped + (self._never_ran(module) if module else [])
        tried = len(self.held) + len(self.failed)
        text = "%s: %d tried, %d %s" % (self.label, tried, len(self.held), self.held_word)
        if self.failed:
            text += ", %d FAILED: %s" % (len(self.failed), ", ".join(self.failed))
        by_reason = {}
        for name, reason in skipped:
            by_reason.setdefault(reason, []).append(name)
        for reason, names in by_reason.items():
            text += "; not tried: %s (%s)" % (", ".join(names), reason)
        return text

    def write(self, module_name):
        """Writes the figure; `module_name` is the test module's __name__."""
        detail = self.meaning
        if self.held:
            detail += "; held: " + "; ".join(self.held)
        write_figure(self.name, self.line(sys.modules.get(module_name)), detail)
