"""The queue: add, play next, remove, shuffle, repeat and play from here in the running mpv's own
list, through the real binary with the real mpv, its JSON IPC socket in the runtime folder and
its MPRIS plugin on a private session bus. What mpv does is read back over the bus (busctl), from
/proc and from tunlet.m3u8; its list from the remote screen."""

import os
import re
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

from harness import RESOURCE_POLICY, WINDOWS, sjis
from messages import ASK_ENGLISH, text
from players import wait_until
from test_remote import RemoteCase
from test_transport import MISSING

# (file name, title, artist), listed by name.
TRACKS = [("%s.ogg" % n, "Song " + n.upper(), "Band") for n in "abcdefgh"]
ALBUM = ["a.ogg", "b.ogg", "c.ogg"]
SOCKET = "tunlet-mpv.sock"
# The sentence of each word a failed press says (app/said.h).
SENTENCES = {b"noselection": "kSaidNothingSelected", b"refused": "kSaidRefusedChoice",
             b"notlisted": "kSaidNotInList", b"nottaken": "kSaidPlayerDidNotTake"}


class FakeServer:
    """A listening socket at `path` that, with `answer`, takes each connection and writes
    answer(request_id) for every command line it reads; without, it never takes one."""

    def __init__(self, path, answer):
        self.server = socket.socket(socket.AF_UNIX)
        self.server.bind(path)
        self.server.listen(8)
        self.answer = answer
        self.closed = False
        if answer:
            self.thread = threading.Thread(target=self.serve, daemon=True)
            self.thread.start()

    def serve(self):
        while not self.closed:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            with peer, peer.makefile("rb") as lines:
                for line in lines:
                    found = re.search(rb'"request_id":(\d+)', line)
                    try:
                        peer.sendall(self.answer(int(found.group(1)) if found else 0))
                    except OSError:
                        break

    def close(self):
        if not self.closed:
            self.closed = True
            # Wakes the thread's accept, which a close alone leaves waiting.
            try:
                self.server.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.server.close()
            if self.answer:
                self.thread.join(10)


@unittest.skipIf(WINDOWS, "the Windows queue is tested with the Win32 test player")
@unittest.skipIf(MISSING, "needs " + ", ".join(MISSING))
class QueueCase(RemoteCase):
    TRACKS = TRACKS
    PLAYER_NAME = "qu%07d" % (os.getpid() % 10000000)

    def setUp(self):
        super().setUp()
        # The runtime folder of the user: private, as the system makes it.
        self.runtime = self.path("run")
        os.mkdir(self.runtime, 0o700)
        self.runtime_env = {"XDG_RUNTIME_DIR": self.runtime}

    def request_env(self):
        return dict(super().request_env(), **self.runtime_env)

    def play(self, names, wait_title=None):
        self.command("play", [("FILE", "M:" + n) for n in names], back=False)
        title = wait_title or self.title_of(names[0])
        self.assertTrue(wait_until(lambda: self.bus.title() == title), self.bus.title())
        [player] = self.players()
        return player

    def title_of(self, name):
        return [t for n, t, _ in TRACKS if n == name][0]

    def rows(self):
        """The screen's list: the names in order, the marked one with "*"."""
        page = self.remote()
        return [(b"*" if m.group(1) else b"") + m.group(2) for m in re.finditer(
            b"<TR><TD>(" + sjis(u"♪") + b"<B>)?(.*?)(?:</B>)?</TD>", page)]

    def recorded(self):
        with open(self.path("tunlet.m3u8"), "rb") as f:
            return [os.path.basename(line).decode() for line in f.read().split(b"\n")[1:-1]]

    def recorded_bytes(self):
        try:
            with open(self.path("tunlet.m3u8"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def assert_says(self, word, fields, said, back=True):
        """`word` with `fields` changes nothing and says `said`: the word on the redirect, one
        line for the log, its sentence on the page that follows in either language, and
        tunlet.m3u8 as it was, byte for byte."""
        before = self.recorded_bytes()
        response = self.request(word, list(fields) + ([("BACK", "remote")] if back else []))
        place = b"remote+said+" if back else b"said+"
        self.assertEqual(response.stdout, b"Location: tunlet.exe?" + place + said +
                         RESOURCE_POLICY + b"\r\n\r\n")
        lines = response.stderr.splitlines()
        self.assertEqual(len(lines), 1, response.stderr)
        self.assertTrue(lines[0].startswith(b"tunlet: "), lines[0])
        self.assertEqual(self.recorded_bytes(), before)
        query = place.decode() + said.decode()
        env = dict(self.bus.env, **self.runtime_env)
        for language, extra in (("ja", {}), ("en", ASK_ENGLISH)):
            page = self.run_cgi(*query.split("+"), env=dict(env, **extra)).body
            self.assertIn(b"<P><B>" + text(SENTENCES[said], language) + b"</B></P>", page)



class AddAndPlayNext(QueueCase):
    def test_add_two_files_while_an_album_plays(self):
        player = self.play(ALBUM)
        self.command("seek", [("BY", "30")])
        self.assertTrue(wait_until(lambda: self.bus.get("Position") > 29e6))
        self.command("add", [("FILE", "M:d.ogg"), ("FILE", "M:e.ogg"), ("ADD", u"追加")],
                     back=False)
        # The same mpv plays on, from where it was.
        self.assertEqual(self.players(), [player])
        self.assertEqual(self.bus.title(), "Song A")
        self.assertGreater(self.bus.get("Position"), 29e6)
        self.assertEqual(self.rows(), [b"*a.ogg", b"b.ogg", b"c.ogg", b"d.ogg", b"e.ogg"])
        self.assertEqual(self.remote().count(sjis(u">削除</BUTTON>")), 5)
        # The recorded list follows, so a new start plays what was queued.
        self.assertEqual(self.recorded(), ALBUM + ["d.ogg", "e.ogg"])
        for title in ("Song B", "Song C", "Song D"):
            self.command("next")
            self.assertTrue(wait_until(lambda: self.bus.title() == title), self.bus.title())
        self.assertEqual(self.players(), [player])

    def test_add_all_appends_the_whole_folder(self):
        player = self.play(["h.ogg"])
        self.command("add", [("ALL", u"全曲追加")], back=False)
        self.assertEqual(self.players(), [player])
        self.assertEqual(self.recorded(), ["h.ogg"] + [n for n, _, _ in TRACKS])
        self.assertEqual(self.rows()[0], b"*h.ogg")

    def test_play_next_goes_right_after_what_plays(self):
        player = self.play(ALBUM)
        self.command("playnext", [("FILE", "M:g.ogg"), ("FILE", "M:h.ogg")], back=False)
        self.assertEqual(self.recorded(), ["a.ogg", "g.ogg", "h.ogg", "b.ogg", "c.ogg"])
        self.command("next")
        self.assertTrue(wait_until(lambda: self.bus.title() == "Song G"), self.bus.title())
        # Now after the second entry.
        self.command("playnext", [("FILE", "M:d.ogg")], back=False)
        self.assertEqual(self.recorded(), ["a.ogg", "g.ogg", "d.ogg", "h.ogg", "b.ogg", "c.ogg"])
        self.assertEqual(self.rows()[:3], [b"a.ogg", b"*g.ogg", b"d.ogg"])
        self.assertEqual(self.players(), [player])

    def test_a_refused_choice_adds_nothing_and_says_why(self):
        os.mkdir(os.path.join(self.music, "sub"))
        self.addCleanup(os.rmdir, os.path.join(self.music, "sub"))
        player = self.play(ALBUM)
        # Nothing selected says so, as play says it; a choice that names no file to play (a
        # folder, a name with a separator, a file that is not there) is refused as a whole.
        cases = [([], b"noselection"), ([("FILE", "F:sub")], b"refused"),
                 ([("FILE", "M:sub")], b"refused"), ([("FILE", "M:../music/d.ogg")], b"refused"),
                 ([("FILE", "M:/etc/passwd")], b"refused"),
                 ([("FILE", "M:no-such.ogg")], b"refused"),
                 ([("FILE", "M:d.ogg"), ("FILE", "M:x/y")], b"refused"),
                 ([("FOUND", "1"), ("FILE", "M:../music/e.ogg")], b"refused")]
        for word in ("add", "playnext"):
            for fields, said in cases:
                with self.subTest(word=word, fields=fields):
                    self.assert_says(word, fields, said)
                    self.assertEqual(len(self.rows()), 3)
        # From the play form, back to it with the sentence.
        self.assert_says("add", [("FILE", "F:sub")], b"refused", back=False)
        self.assertEqual(self.players(), [player])

    def test_a_search_result_is_added_by_its_own_button(self):
        def add_forms():
            page = self.request(None, query="find=&Q=ogg").body
            return re.findall(rb'<FORM action="tunlet.exe\?add" method="POST">'
                              rb'<INPUT type="hidden" name="FOUND" value="1">'
                              rb'<INPUT type="hidden" name="FILE" value="([^"]*)">', page)
        # No player that takes additions: no button.
        self.assertEqual(add_forms(), [])
        player = self.play(ALBUM)
        files = add_forms()
        self.assertIn(b"M:d.ogg", files)
        self.command("add", [("FOUND", "1"), ("FILE", "M:d.ogg"), ("ADD", u"追加")], back=False)
        self.assertEqual(self.recorded(), ALBUM + ["d.ogg"])
        self.assertEqual(self.players(), [player])
        # A forged result adds nothing, whatever the current folder, and says so.
        for forged in ("M:../music/e.ogg", "M:/etc/passwd", "F:sub", "M:"):
            with self.subTest(forged=forged):
                self.assert_says("add", [("FOUND", "1"), ("FILE", forged)], b"refused",
                                 back=False)
                self.assertEqual(self.recorded(), ALBUM + ["d.ogg"])


class RemoveShuffleRepeat(QueueCase):
    def test_remove_an_entry(self):
        self.play(ALBUM)
        self.command("remove", [("AT", "1")])
        self.assertEqual(self.rows(), [b"*a.ogg", b"c.ogg"])
        self.assertEqual(self.recorded(), ["a.ogg", "c.ogg"])
        # An index past the end or not a number is no entry: said, and nothing removed.
        for fields in ([("AT", "2")], [("AT", "-1")], [("AT", "x")], [("AT", "")], [("AT", " 1")],
                       [("AT", "1.0")], [("AT", "99999999999999999999")], [],
                       [("AT", "1"), ("AT", "1")]):
            with self.subTest(fields=fields):
                self.assert_says("remove", fields, b"notlisted")
                self.assertEqual(self.rows(), [b"*a.ogg", b"c.ogg"])

    def test_shuffle_changes_the_order_and_back(self):
        names = [n for n, _, _ in TRACKS]
        self.command("play", [("ALL", u"全曲再生")], back=False)
        self.assertTrue(wait_until(lambda: self.bus.title() == "Song A"), self.bus.title())
        self.assertTrue(wait_until(lambda: self.rows() == [b"*a.ogg"] + [n.encode() for n in
                                                                       names[1:]]), self.rows())
        self.assertIn(sjis(u'value="シャッフル: オフ"'), self.remote())
        self.command("shuffle")
        self.assertIn(sjis(u'value="シャッフル: オン"'), self.remote())
        shuffled = self.recorded()
        self.assertEqual(sorted(shuffled), names)
        self.assertNotEqual(shuffled, names)
        self.command("shuffle")
        self.assertIn(sjis(u'value="シャッフル: オフ"'), self.remote())
        self.assertEqual(self.recorded(), names)

    def test_repeat_is_the_loop_of_the_list(self):
        self.play(ALBUM)
        self.assertEqual(self.bus.get("LoopStatus"), "None")
        self.assertIn(sjis(u'value="リピート: オフ"'), self.remote())
        self.command("repeat")
        self.assertEqual(self.bus.get("LoopStatus"), "Playlist")
        self.assertIn(sjis(u'value="リピート: オン"'), self.remote())
        self.command("repeat")
        self.assertEqual(self.bus.get("LoopStatus"), "None")

    def test_jump_plays_in_the_same_process(self):
        player = self.play(ALBUM)
        self.command("jump", [("AT", "2")])
        self.assertTrue(wait_until(lambda: self.bus.title() == "Song C"), self.bus.title())
        self.assertEqual(self.players(), [player])
        self.assertEqual(self.rows(), [b"a.ogg", b"b.ogg", b"*c.ogg"])
        # Out of range or not a number: nothing happens, and the screen says so.
        for fields in ([("AT", "3")], [("AT", "x")], []):
            with self.subTest(fields=fields):
                self.assert_says("jump", fields, b"notlisted")
                self.assertEqual(self.players(), [player])
                self.assertEqual(self.bus.title(), "Song C")

    def test_the_screen_shows_mpvs_list_when_the_record_differs(self):
        self.play(ALBUM)
        self.assertEqual(self.rows(), [b"*a.ogg", b"b.ogg", b"c.ogg"])
        for recorded in (["a.ogg", "c.ogg", "b.ogg"], ["a.ogg", "b.ogg"], []):
            with self.subTest(recorded=recorded):
                with open(self.path("tunlet.m3u8"), "wb") as f:
                    f.write(b"#EXTM3U\n" + b"".join(
                        os.path.join(self.music, n).encode() + b"\n" for n in recorded))
                self.assertEqual(self.rows(), [b"*a.ogg", b"b.ogg", b"c.ogg"])
        # A removal then records mpv's list whole, as the record no longer was its list.
        self.command("remove", [("AT", "2")])
        self.assertEqual(self.recorded(), ["a.ogg", "b.ogg"])

    def test_the_screen_in_english(self):
        self.play(ALBUM)
        page = self.request("remote", None).body
        english = self.run_cgi("remote", env=dict(self.bus.env, HTTP_ACCEPT_LANGUAGE="en",
                                                  **self.runtime_env)).body
        self.assertIn(sjis(u">削除</BUTTON>"), page)
        for text in (b'value="Shuffle: off"', b'value="Repeat: off"', b">Remove</BUTTON>"):
            self.assertIn(text, english)


class WhatIsOffered(QueueCase):
    BUTTONS = [sjis(u'value="%s" formaction="tunlet.exe?%s"' % pair) for pair in
               ((u"追加", "add"), (u"次に再生", "playnext"), (u"全曲追加", "add"))]

    def test_the_play_form_offers_the_queue_only_with_such_a_player(self):
        page = self.request(None).body
        for button in self.BUTTONS:
            self.assertNotIn(button, page)
        self.play(ALBUM)
        page = self.request(None).body
        for button in self.BUTTONS:
            self.assertIn(button, page)
        english = self.run_cgi(env=dict(self.bus.env, HTTP_ACCEPT_LANGUAGE="en",
                                        **self.runtime_env)).body
        for caption, word in (("Add", "add"), ("Play next", "playnext"), ("Add all", "add")):
            self.assertIn(('value="%s" formaction="tunlet.exe?%s"' % (caption, word)).encode(),
                          english)

    def test_without_a_runtime_folder_mpris_alone(self):
        self.runtime_env = {"XDG_RUNTIME_DIR": None}
        player = self.play(ALBUM)
        with open("/proc/%d/cmdline" % player, "rb") as f:
            self.assertNotIn(b"--input-ipc-server", f.read())
        page = self.request(None).body
        for button in self.BUTTONS:
            self.assertNotIn(button, page)
        self.assert_says("add", [("FILE", "M:d.ogg")], b"nottaken")
        self.assertEqual(self.recorded(), ALBUM)
        # The list shown is the recorded one; play from here starts mpv anew.
        self.assertNotIn(sjis(u">削除</BUTTON>"), self.remote())
        self.command("jump", [("AT", "1")])
        self.assertTrue(wait_until(lambda: self.players() not in ([player], [])))

    def mpv_without_socket(self):
        """mpv started with no socket; then the runtime folder is given to the requests."""
        self.runtime_env = {"XDG_RUNTIME_DIR": None}
        player = self.play(ALBUM)
        self.runtime_env = {"XDG_RUNTIME_DIR": self.runtime}
        return player

    def assert_not_used(self, player):
        started = time.monotonic()
        page = self.request(None).body
        for button in self.BUTTONS:
            self.assertNotIn(button, page)
        for word, fields in (("add", [("FILE", "M:d.ogg")]), ("remove", [("AT", "0")]),
                             ("shuffle", [])):
            self.assert_says(word, fields, b"nottaken")
        self.assertEqual(self.recorded(), ALBUM)
        self.assertEqual(self.players(), [player])
        self.assertLess(time.monotonic() - started, 20)

    def test_a_socket_file_that_is_not_the_players_is_not_used(self):
        player = self.mpv_without_socket()
        path = os.path.join(self.runtime, SOCKET)
        # A regular file.
        with open(path, "w") as f:
            f.write('{"data":[],"request_id":1,"error":"success"}\n')
        self.assert_not_used(player)
        os.unlink(path)
        # A listening socket of another process of ours: one that never answers, one that
        # answers garbage, and one that answers every command as mpv would.
        for answer in (None, lambda request_id: b"garbage\n",
                       lambda request_id: b'{"data":3,"request_id":%d,"error":"success"}\n' %
                       request_id):
            with self.subTest(answer=answer and answer(1)):
                server = FakeServer(path, answer)
                self.addCleanup(server.close)
                self.assert_not_used(player)
                server.close()
                os.unlink(path)
        # A socket of another user (as root: given away).
        if os.geteuid() == 0:
            server = socket.socket(socket.AF_UNIX)
            server.bind(path)
            server.listen(8)
            self.addCleanup(server.close)
            os.chown(path, 65534, 65534)
            self.assertNotEqual(os.stat(path).st_uid, 0)
            self.assert_not_used(player)
            self.assertTrue(stat.S_ISSOCK(os.stat(path).st_mode))


# A player of the test's class (a script runs under its own name) that holds the socket in the
# way its mode says: "garbage" answers every line with a line that is no JSON, "error" refuses
# every command as mpv refuses one, "silent" reads and never answers, "close" takes each
# connection and closes it; "none" makes no socket. It prints "ready" once it listens.
FAKE_PLAYER = r"""#!%s
import socket, sys, time
mode, path = sys.argv[1], sys.argv[2]
server = None
if mode != "none":
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    server.listen(8)
print("ready", flush=True)
while True:
    if server is None:
        time.sleep(60)
        continue
    peer, _ = server.accept()
    # The program hangs up at the first wrong answer, while answers to the rest of its lines
    # may still be on their way.
    try:
        with peer:
            if mode == "close":
                continue
            for line in peer.makefile("rb"):
                if mode == "garbage":
                    peer.sendall(b"garbage\n")
                elif mode == "error":
                    id = line.split(b'"request_id":')[-1].split(b"}")[0]
                    peer.sendall(b'{"request_id":' + id + b',"error":"invalid parameter"}\n')
    except OSError:
        pass
"""


class PlayerThatDoesNotTakeIt(QueueCase):
    """The running player of the class whose socket is missing, refuses, answers garbage or
    nothing: every command says so within its bound, and neither the player nor tunlet.m3u8
    changes."""

    COMMANDS = [("add", [("FILE", "M:d.ogg")]), ("playnext", [("FILE", "M:d.ogg")]),
                ("add", [("ALL", "x")]), ("remove", [("AT", "0")]), ("shuffle", []),
                ("repeat", [])]

    def start_fake(self, mode):
        script = self.path(self.PLAYER_NAME)
        with open(script, "w") as f:
            f.write(FAKE_PLAYER % sys.executable)
        os.chmod(script, 0o755)
        socket_path = os.path.join(self.runtime, SOCKET)
        fake = subprocess.Popen([script, mode, socket_path], stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        self.addCleanup(fake.stdout.close)
        self.addCleanup(self.stop, fake)
        self.assertEqual(fake.stdout.readline(), b"ready\n")
        self.assertEqual(self.players(), [fake.pid])
        return fake, socket_path

    @staticmethod
    def stop(fake):
        fake.kill()
        fake.wait(20)

    def check_every_command(self, fake):
        with open(self.path("tunlet.m3u8"), "wb") as f:
            f.write(b"#EXTM3U\n" + b"".join(os.path.join(self.music, n).encode() + b"\n"
                                            for n in ALBUM))
        for word, fields in self.COMMANDS:
            with self.subTest(word=word, fields=fields):
                started = time.monotonic()
                self.assert_says(word, fields, b"nottaken")
                # Bounded: the queue's budget and the bus's, far below this on any machine.
                self.assertLess(time.monotonic() - started, 20)
                self.assertEqual(self.players(), [fake.pid])

    def test_a_socket_that_answers_wrong_or_not_at_all(self):
        for mode in ("garbage", "error", "silent", "close"):
            with self.subTest(mode=mode):
                fake, path = self.start_fake(mode)
                self.check_every_command(fake)
                self.stop(fake)
                os.unlink(path)

    def test_a_socket_that_is_missing_or_no_socket(self):
        fake, path = self.start_fake("none")
        self.check_every_command(fake)
        # A socket file nobody listens on any more (connecting is refused), and a regular
        # file holding what mpv would answer.
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(path)
        stale.close()
        self.check_every_command(fake)
        os.unlink(path)
        with open(path, "w") as f:
            f.write('{"data":0,"request_id":1,"error":"success"}\n')
        self.check_every_command(fake)

if __name__ == "__main__":
    unittest.main()
