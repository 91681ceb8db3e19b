"""Faults while a command saves its setting: a crash between writing the temporary file and
replacing the old one, a full disk, an unwritable folder, and a lock another process holds past
the command's bounded wait. In every case the old tunlet.ini stays whole and byte-identical,
and every request that lives to answer gets the redirect."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import EXE, REDIRECT, WINDOWS, CgiTestCase, cgi_env, settings_lock_held
from messages import ASK_ENGLISH, ENGLISH_PLAIN_HEAD
from reliability import FAULT_EXIT, Summary, fault_env, parse_ini, shim_available

# The player class names no process, so the stop command never reaches a real player.
OLD_INI = (b"[tunlet]\r\nextension=*.old\r\nppath=/usr/bin/true\r\npopt=--no-video\r\n"
           b"pclass=tunlet-no-such-player\r\ncurrentFolder=/tmp\r\n\r\n"
           b"[other]\r\nkeep=this\r\n\r\n")
NEW_BODY = b"EXT=*.new&CHANGE=%95%CF%8DX"
# The file the ext command would write: the old one with the new value in place.
NEW_INI = OLD_INI.replace(b"*.old", b"*.new")

# The one line a command whose save failed leaves in the web server's log.
SAVE_FAILED = b"tunlet: %s: cannot save tunlet.ini\n"

SUMMARY = Summary("faults", "faults", "survived",
                  "survived: the old tunlet.ini byte-identical after the fault, every living "
                  "request answered")


def tearDownModule():
    SUMMARY.write(__name__)


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


_tmpfs_refusal = []


def tmpfs_refusal():
    """Why this machine cannot mount a tmpfs in a private mount namespace, or None when it
    can. Root is not enough: the kernel refuses the namespace's private propagation where the
    root is no mount point (a plain chroot), and a container without CAP_SYS_ADMIN refuses the
    namespace or the mount. Asked once, by doing exactly that on a scratch folder."""
    if _tmpfs_refusal:
        return _tmpfs_refusal[0]
    reason = None
    if not is_root():
        reason = "mounting a tmpfs needs root"
    elif not shutil.which("unshare"):
        reason = "no unshare (util-linux) to make a mount namespace"
    else:
        scratch = tempfile.mkdtemp(prefix="tunlet-tmpfs-probe-")
        try:
            probe = subprocess.run(
                ["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                 "size=16k", "tmpfs", scratch], capture_output=True, timeout=60)
            if probe.returncode != 0:
                said = probe.stderr.decode(errors="replace").strip() or "exit %d" % probe.returncode
                reason = "the kernel refuses a mount namespace with a tmpfs here (%s)" % said
        finally:
            shutil.rmtree(scratch, True)
    _tmpfs_refusal.append(reason)
    return reason


@unittest.skipIf(WINDOWS, "the fault seams are POSIX")
class SaveFaultTest(CgiTestCase):
    def setUp(self):
        super().setUp()
        self.write_ini(OLD_INI)

    def assert_old_file_whole(self):
        self.assertEqual(self.read_ini(), OLD_INI)
        leftovers = sorted(set(os.listdir(self.dir)) - {"tunlet.ini", "tunlet.ini.lock"})
        return leftovers

    def assert_next_command_stores(self):
        """After the fault, the next command saves normally and keeps every other entry."""
        r = self.run_cgi("ext", body=b"EXT=*.after")
        self.assertEqual((r.code, r.stdout, r.stderr), (0, REDIRECT, b""))
        saved = parse_ini(self.read_ini())
        self.assertEqual(saved[b"tunlet"][b"extension"], b"*.after")
        self.assertEqual(saved[b"other"][b"keep"], b"this")

    @SUMMARY.case("crash before replace")
    @unittest.skipUnless(shim_available(), "fault seam not built")
    def test_crash_between_temporary_file_and_replace(self):
        r = self.run_cgi("ext", body=NEW_BODY, env=fault_env("exit-at-rename"))
        # The seam's status proves the program got as far as replacing the file.
        self.assertEqual(r.code, FAULT_EXIT, r.stderr)
        self.assert_old_file_whole()
        page = self.run_cgi()
        self.assertEqual(page.code, 0)
        self.assertTrue(page.stdout.startswith(b"Content-type: text/html\r\n"))
        self.assertEqual(self.read_ini(), OLD_INI)
        # A temporary file left by the crash does not stand in the way of the next save.
        self.assert_next_command_stores()

    @unittest.skipUnless(shim_available(), "fault seam not built")
    def test_save_reaches_the_disk_before_the_answer(self):
        """The new file is synced before it replaces the old one, and the folder, which holds
        the replacement, after: otherwise a power cut just after the answer can bring the old
        settings back."""
        log = os.path.join(self.dir, "sync.log")
        r = self.run_cgi("ext", body=NEW_BODY,
                         env=fault_env("trace-sync", TUNLET_FAULT_LOG=log))
        self.assertEqual((r.code, r.stdout), (0, REDIRECT), r.stderr)
        self.assertEqual(self.read_ini(), NEW_INI)
        with open(log) as f:
            self.assertEqual(f.read().split("\n"), ["fsync file", "rename", "fsync folder", ""])

    @SUMMARY.case("full disk (seam)")
    @unittest.skipUnless(shim_available(), "fault seam not built")
    def test_full_disk_while_writing(self):
        # Nothing fits; a few bytes fit; all but the last byte fit.
        for budget in (0, 8, len(NEW_INI) - 1):
            with self.subTest(bytes_that_fit=budget):
                self.write_ini(OLD_INI)
                r = self.run_cgi("ext", body=NEW_BODY,
                                 env=fault_env("enospc", TUNLET_FAULT_BYTES=str(budget)))
                self.assertEqual((r.code, r.stdout), (0, REDIRECT), r.stderr)
                # The web server's log keeps what the redirect cannot say.
                self.assertEqual(r.stderr, SAVE_FAILED % b"ext")
                self.assertEqual(self.assert_old_file_whole(), [],
                                 "the failed temporary file is removed")
        self.assert_next_command_stores()

    @SUMMARY.case("full disk (tmpfs)")
    def test_full_tmpfs(self):
        """A real full disk: a 16 KiB tmpfs filled up, in a mount namespace of its own."""
        refusal = tmpfs_refusal()
        if refusal:
            self.skipTest(refusal)
        old = self.path("old.ini")
        with open(old, "wb") as f:
            f.write(OLD_INI)
        with open(self.path("body"), "wb") as f:
            f.write(NEW_BODY)
        script = r'''
            set -u
            mount -t tmpfs -o size=16k tmpfs "$DISK" || exit 90
            cp "$OLD" "$DISK/tunlet.ini" && : > "$DISK/tunlet.ini.lock" || exit 91
            dd if=/dev/zero of="$DISK/fill" bs=1k 2>/dev/null
            cd "$DISK" && "$EXE" ext < "$BODY" > "$OUT/stdout"
            echo $? > "$OUT/code"
            cp "$DISK/tunlet.ini" "$OUT/after.ini"
            rm "$DISK/fill"
            ls -A "$DISK" > "$OUT/listing"
        '''
        disk = self.path("disk")
        out = self.path("out")
        os.mkdir(disk)
        os.mkdir(out)
        env = cgi_env(query="ext", body=NEW_BODY)
        env.update({"DISK": disk, "OLD": old, "BODY": self.path("body"), "OUT": out,
                    "EXE": EXE})
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script],
                              env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, "code")) as f:
            self.assertEqual(f.read().strip(), "0")
        with open(os.path.join(out, "stdout"), "rb") as f:
            self.assertEqual(f.read(), REDIRECT)
        with open(os.path.join(out, "after.ini"), "rb") as f:
            self.assertEqual(f.read(), OLD_INI)
        with open(os.path.join(out, "listing")) as f:
            self.assertEqual(sorted(f.read().split()), ["tunlet.ini", "tunlet.ini.lock"])

    @SUMMARY.case("unwritable folder")
    def test_unwritable_folder(self):
        command = None
        if is_root():
            # Root writes anywhere; without these capabilities it meets the folder's mode.
            if not shutil.which("setpriv"):
                self.skipTest("root without setpriv cannot be kept from writing")
            command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner",
                       "--"]
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        # A stop saves nothing, so it has no failure to log.
        for word, body, log in (("ext", NEW_BODY, SAVE_FAILED % b"ext"),
                                ("cf_path", b"PATH=/bin/false", SAVE_FAILED % b"cf_path"),
                                ("stop", None, b"")):
            with self.subTest(command=word):
                env = cgi_env(query=word, body=body if body is not None else b"")
                done = subprocess.run((command or []) + [EXE, word], cwd=self.dir, env=env,
                                      input=body or b"", capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, REDIRECT), done.stderr)
                self.assertEqual(done.stderr, log)
                self.assertEqual(self.read_ini(), OLD_INI)
        done = subprocess.run((command or []) + [EXE], cwd=self.dir, env=cgi_env(),
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"Content-type: text/html\r\n"))
        self.assertEqual(self.read_ini(), OLD_INI)

    @SUMMARY.case("lock held past the wait")
    def test_lock_held_past_the_wait(self):
        with settings_lock_held(self.dir):
            r = self.run_cgi("ext", body=NEW_BODY, env=ASK_ENGLISH, timeout=60)
            # Not the redirect of a command that ran: it says that it did nothing.
            self.assertEqual((r.code, r.stdout), (0, LOCK_REFUSAL))
            self.assertEqual(self.read_ini(), OLD_INI)
            # The page reads without the lock and is answered while it is held.
            page = self.run_cgi(timeout=60)
            self.assertEqual(page.code, 0)
            self.assertTrue(page.stdout.startswith(b"Content-type: text/html\r\n"))
        self.assert_next_command_stores()


# To a browser that asks for English.
LOCK_REFUSAL = (b"Status: 503 Service Unavailable\r\n" + ENGLISH_PLAIN_HEAD +
                b"This command was not carried out: another command held the settings file too "
                b"long; try again.\r\n")


if __name__ == "__main__":
    unittest.main()
