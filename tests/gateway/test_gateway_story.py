"""The story of a remote through tunlet-serve.exe, with the real Windows tunlet.exe and the
Win32 test player under Wine (a window of a class named on its command line, never a real
player): the page, a change of folder, play (the player's own argv), stop, the transport row
and words with the "Winamp v1.x" window, and the whole folder."""

import json
import os
import subprocess
import unittest
import urllib.parse
import uuid

from gateway_harness import BUILD_DIR, TEST_PLAYER, GatewayCase, drive_path, wait_for, wine_env
from messages import ja  # noqa: E402 (tests/cgi, on the path through gateway_harness)
from test_windows import PlayerLog as Log

WAIT_SECONDS = 60
RUNNING = ja("kRunning")
NOT_RUNNING = ja("kNotRunning")


def form(fields):
    return "&".join(urllib.parse.quote_plus(n.encode("cp932")) + "=" +
                    urllib.parse.quote_plus(v.encode("cp932")) for n, v in fields).encode()


class Story(GatewayCase):
    def setUp(self):
        super().setUp()
        self.klass = "tunlet-gateway-" + uuid.uuid4().hex[:10]
        self.music = self.path("music")
        os.makedirs(os.path.join(self.music, "sub"))
        for name in ("a.mp3", "b.mp3", os.path.join("sub", "c.mp3"), os.path.join("sub", "d.mp3")):
            open(os.path.join(self.music, name), "wb").close()
        self.player = drive_path(TEST_PLAYER)
        self.log = Log(self.path("player.log"))
        self.winamp_log = Log(self.path("winamp.log"))
        self.direct = []
        self.addCleanup(self.end_direct)
        self.write_settings(self.klass)
        self.player_env = {"TUNLET_WIN_PLAYER_LOG": drive_path(self.log.host_path),
                           "TUNLET_WIN_PLAYER_LIFETIME": str(WAIT_SECONDS * 4 * 1000)}
        self.g = self.gateway(env=self.player_env)

    def write_settings(self, klass):
        with open(self.path("tunlet.ini"), "wb") as f:
            f.write(("[tunlet]\r\ncurrentfolder=%s\r\nextension=*.mp3\r\nppath=%s\r\n"
                     "pclass=%s\r\npopt=%s\r\n\r\n" % (drive_path(self.music), self.player,
                                                       klass, klass)).encode("cp932"))

    def end_direct(self):
        for proc in self.direct:
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=WAIT_SECONDS)

    def post(self, word, fields):
        a = self.g.request("POST", "/tunlet.exe?" + word, body=form(fields))
        self.assertEqual((a.status, a.header("Location")), (302, "tunlet.exe"), a.body)

    def page(self):
        a = self.g.request("GET", "/")
        self.assertEqual(a.status, 200)
        self.assertTrue(a.body.rstrip().endswith(b"</HTML>"))
        return a.body

    def test_the_story(self):
        page = self.page()
        self.assertIn(b"a.mp3", page)
        self.assertIn(NOT_RUNNING, page)

        sub = drive_path(os.path.join(self.music, "sub"))
        self.post("change", [("CFOLDER", sub), ("CHANGE", "x")])
        page = self.page()
        self.assertIn(b"c.mp3", page)
        self.assertNotIn(b"a.mp3", page)

        self.post("play", [("FILE", "M:c.mp3"), ("PLAY", "x")])
        self.assertTrue(wait_for(lambda: self.log.of("ready"), WAIT_SECONDS), self.log.events())
        [start] = self.log.of("start")
        self.assertEqual(start["argv"], [self.player, self.klass, sub + "\\c.mp3"])
        self.assertIn(RUNNING, self.page())

        self.post("stop", [("STOP", "x")])
        self.assertTrue(wait_for(lambda: self.log.of("close"), WAIT_SECONDS), self.log.events())
        self.assertIn(NOT_RUNNING, self.page())

        # The whole folder: the playlist beside the settings, given to the player.
        self.post("play", [("ALL", "x")])
        self.assertTrue(wait_for(lambda: len(self.log.of("ready")) == 2, WAIT_SECONDS))
        self.assertEqual(self.log.of("start")[1]["argv"],
                         [self.player, self.klass, drive_path(self.path("tunlet.m3u8"))])
        with open(self.path("tunlet.m3u8"), "rb") as f:
            self.assertEqual(f.read().decode("utf-8").split("\n"),
                             ["#EXTM3U", sub + "\\c.mp3", sub + "\\d.mp3", ""])
        self.post("stop", [("STOP", "x")])
        self.assertTrue(wait_for(lambda: len(self.log.of("close")) == 2, WAIT_SECONDS))

        # The transport row and words with the window of the class with its own messages.
        self.write_settings("Winamp v1.x")
        env = wine_env(dict(self.player_env, TUNLET_WIN_PLAYER_LOG=drive_path(
            self.winamp_log.host_path), TUNLET_WIN_PLAYER_TITLE="Song"))
        self.direct.append(subprocess.Popen(["wine", TEST_PLAYER, "Winamp v1.x"], cwd=self.dir,
                                            env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        self.assertTrue(wait_for(lambda: self.winamp_log.of("ready"), WAIT_SECONDS))
        page = self.page()
        self.assertIn(b"Song", page)
        self.assertIn(b'"tunlet.exe?pause"', page)
        for word, command in (("pause", 40046), ("next", 40048)):
            self.post(word, [])
            self.assertIn({"event": "command", "id": command},
                          [{k: v for k, v in e.items() if k != "pid"}
                           for e in self.winamp_log.of("command")])
        self.post("stop", [("STOP", "x")])
        self.assertTrue(wait_for(lambda: self.winamp_log.of("close"), WAIT_SECONDS))


E2E = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e")


@unittest.skipUnless(os.path.isdir(os.path.join(E2E, "node_modules", "playwright-core")),
                     "playwright-core is not installed in tests/e2e (the end-to-end stage does)")
class PhoneScreenshot(GatewayCase):
    def test_the_page_at_phone_size(self):
        music = self.path("music")
        os.makedirs(music)
        for name in ("曲 一.mp3", "曲 二.mp3"):
            open(os.path.join(music, name), "wb").close()
        with open(self.path("tunlet.ini"), "wb") as f:
            f.write(("[tunlet]\r\ncurrentfolder=%s\r\nextension=*.mp3\r\n\r\n" %
                     drive_path(music)).encode("cp932"))
        g = self.gateway()
        out_dir = os.path.join(BUILD_DIR, "gateway")
        os.makedirs(out_dir, exist_ok=True)
        png = os.path.join(out_dir, "phone.png")
        if os.path.exists(png):
            os.remove(png)
        r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "phone_screenshot.mjs"),
                            "http://127.0.0.1:%d/" % g.port, png],
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        seen = json.loads(r.stdout.decode().strip().split("\n")[-1])
        self.assertEqual(seen["status"], 200)
        self.assertEqual(seen["frameOptions"], "DENY")
        self.assertGreaterEqual(seen["forms"], 1)
        self.assertLessEqual(seen["scrollWidth"], seen["innerWidth"])
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
