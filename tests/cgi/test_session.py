"""The page of a program whose user cannot have the player heard or controlled: a system user
with no desktop session (an existing Apache's www-data), or one handed another user's session.
It says so in one line while no player runs; a desktop user's page, and root's, stay as they
are. Linux only, as root (the program is run as another user)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import EXE, NO_PLAYER, Platform, cgi_env, settings_file, sjis
from messages import ASK_ENGLISH

NO_SESSION = {
    "ja": sjis("このプログラムを動かしている利用者にはデスクトップのセッションがないため"),
    "en": b"This program runs as a user who has no desktop session",
}
OTHER_USERS = {
    "ja": sjis("このプログラムには別の利用者のデスクトップのセッションが渡されているため"),
    "en": b"This program was given another user's desktop session",
}
# A system user, as a web server's: www-data's id on Debian.
SYSTEM_UID = 33


@unittest.skipIf(Platform.windows, "a desktop session of a user is what Linux asks for")
@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "runs the program as another user: needs root and setpriv")
class SessionOfTheProgramsUser(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tunlet-session-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        os.chmod(self.dir, 0o755)
        shutil.copy(EXE, os.path.join(self.dir, "tunlet.exe"))
        with open(os.path.join(self.dir, "tunlet.ini"), "wb") as f:
            f.write(settings_file(pclass=NO_PLAYER))
        os.chown(self.dir, SYSTEM_UID, SYSTEM_UID)
        os.chown(os.path.join(self.dir, "tunlet.ini"), SYSTEM_UID, SYSTEM_UID)
        # Folders and a socket path of root's, which the system user cannot enter.
        self.roots = tempfile.mkdtemp(prefix="tunlet-session-root-")
        self.addCleanup(shutil.rmtree, self.roots, True)
        self.own = tempfile.mkdtemp(prefix="tunlet-session-own-")
        self.addCleanup(shutil.rmtree, self.own, True)
        os.chown(self.own, SYSTEM_UID, SYSTEM_UID)

    def page(self, uid, env, language):
        full = cgi_env()
        for name in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
            full.pop(name, None)
        full.update(env)
        if language == "en":
            full.update(ASK_ENGLISH)
        command = [os.path.join(self.dir, "tunlet.exe")]
        if uid != 0:
            command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                       "--"] + command
        done = subprocess.run(command, cwd=self.dir, env=full, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_the_page_says_why_no_player_can_be_heard(self):
        bus = "unix:path=" + os.path.join(self.roots, "bus")
        cases = [
            # (what, user, environment, the line, or None)
            ("a system user without a session", SYSTEM_UID, {}, NO_SESSION),
            ("given another user's runtime folder", SYSTEM_UID, {"XDG_RUNTIME_DIR": self.roots},
             OTHER_USERS),
            ("given another user's bus", SYSTEM_UID,
             {"DBUS_SESSION_BUS_ADDRESS": bus + ",guid=0"}, OTHER_USERS),
            ("a system user with a runtime folder of its own", SYSTEM_UID,
             {"XDG_RUNTIME_DIR": self.own}, None),
            ("a system user with a bus address", SYSTEM_UID,
             {"DBUS_SESSION_BUS_ADDRESS": "unix:abstract=/x"}, None),
            ("root, as a terminal runs it", 0, {}, None),
        ]
        for what, uid, env, line in cases:
            for language in ("ja", "en"):
                with self.subTest(what, language=language):
                    page = self.page(uid, env, language)
                    self.assertIn(b"</HTML>", page)
                    for known in (NO_SESSION, OTHER_USERS):
                        if known is line:
                            self.assertEqual(page.count(known[language]), 1, page[:600])
                        else:
                            self.assertNotIn(known[language], page)


if __name__ == "__main__":
    unittest.main()
