"""Forged play requests under a rootFolder, through the real binary on both targets: entries
that no page lists (".." and links, "%2F" and "%5C", NUL bytes, blanks, names whose second
byte is 0x5C) never bring an argument outside the root to the player, nor store a folder
outside it."""

import os
import random

from harness import WINDOWS, Platform, stored_folder
from players import wait_until
from test_root_folder import SETTLE_SECONDS, ConfinedCase, host_from_program, inside


class ForgedEntries(ConfinedCase):
    def test_forged_entries_never_take_the_player_outside(self):
        """Entries a browser never posts: every argument that reaches the player lies inside
        the root, and so does every folder stored."""
        rng = random.Random(20261220)
        sep = Platform.separator
        names = ["..", ".", "sub", "link-in", "link-out", "link-out.mp3", "a.mp3", "x.mp3",
                 "outside", "root", "表", "ソ", "表.mp3", "missing", ""]
        joints = ["/", "\\", sep, sep, "%2F", "%5C", "/./", " ", "  "]
        starts = [lambda: "", lambda: sep, lambda: self.p("outside") + sep,
                  lambda: self.p("root") + sep + ".." + sep, lambda: "c:" + sep if WINDOWS else "//",
                  lambda: ".." + sep + ".." + sep]

        def forged():
            name = rng.choice(starts)()
            for k in range(rng.randint(1, 5)):
                if k:
                    name += rng.choice(joints)
                name += rng.choice(names)
            if rng.random() < 0.1:
                at = rng.randint(0, len(name))
                name = name[:at] + "\0" + name[at:]
            if rng.random() < 0.1:
                name = " " + name if rng.random() < 0.5 else name + " "
            return (rng.choice(["M:", "M:", "F:"]) + name).encode("cp932")

        total, requests = 1000, []
        while total > 0:
            count = min(total, rng.choice([1, 1, 2, 4, 8, 16, 32]))
            total -= count
            requests.append([forged() for _ in range(count)])
        root = self.p("root")
        outcomes = {"played": 0, "opened": 0, "refused": 0}
        logs = []
        for entries in requests:
            before = self.settings(currentFolder=root)
            log = self.new_log()
            self.request(["play"], [("FILE", e) for e in entries], self.log_env(log))
            stored = stored_folder(self.dir)
            if self.read_ini() != before:
                outcomes["opened"] += 1
                host = host_from_program(stored)
                self.assertTrue(host and inside(host, self.root),
                                "stored %r for %r" % (stored, entries))
            logs.append((entries, log))
        wait_until(lambda: False, SETTLE_SECONDS)
        for entries, log in logs:
            started = self.started(log)
            for argv in started:
                for arg in argv:
                    host = host_from_program(arg)
                    if host is not None and not os.path.isabs(host):
                        host = os.path.join(self.dir, host)
                    self.assertTrue(host and inside(host, self.root),
                                    "%r reached the player for %r" % (arg, entries))
            if started:
                outcomes["played"] += 1
        outcomes["refused"] = len(requests) - outcomes["played"] - outcomes["opened"]
        # Both ways were taken: the safe entries were played or opened, the others refused.
        self.assertGreater(outcomes["played"] + outcomes["opened"], 0, outcomes)
        self.assertGreater(outcomes["refused"], 0, outcomes)


if __name__ == "__main__":
    import unittest
    unittest.main()
