"""The environment the player gets, through the real binary on both targets (under Wine the
environment block handed to CreateProcess, recorded by the Win32 test player): none of the
request's variables, which the web server fills from the visitor's headers, address and query;
everything the player needs of the session, unchanged."""

import json
import os

from harness import REDIRECT, WINDOWS, Platform
from players import form_body, wait_until
from test_root_folder import ConfinedCase

# What a web server sets for one request, with values a visitor chooses ("Proxy:" becomes
# HTTP_PROXY, which many programs take for their proxy).
REQUEST = {
    "HTTP_COOKIE": "session=secret", "HTTP_PROXY": "http://127.0.0.1:9/",
    "HTTP_HOST": "127.0.0.1:8080", "HTTP_USER_AGENT": "visitor", "QUERY_STRING": "play",
    "REMOTE_ADDR": "127.0.0.1", "REMOTE_PORT": "50000", "REMOTE_USER": "visitor",
    "CONTENT_TYPE": "application/x-www-form-urlencoded", "REQUEST_METHOD": "POST",
    "REQUEST_URI": "/tunlet.exe?play", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "8080",
    "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_SOFTWARE": "test", "GATEWAY_INTERFACE": "CGI/1.1",
    "SCRIPT_NAME": "/tunlet.exe", "SCRIPT_FILENAME": "/srv/tunlet.exe", "PATH_INFO": "/x",
    "PATH_TRANSLATED": "/srv/x", "AUTH_TYPE": "Basic", "DOCUMENT_ROOT": "/srv",
    "HTTPS": "on", "REDIRECT_STATUS": "200", "CONTEXT_PREFIX": "", "UNIQUE_ID": "abc",
}
# What the player needs of the desktop session it plays in.
SESSION = {
    "HOME": "/home/listener", "XDG_RUNTIME_DIR": "/run/user/1000", "DISPLAY": ":0",
    "WAYLAND_DISPLAY": "wayland-0", "PULSE_SERVER": "unix:/run/user/1000/pulse/native",
    "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/1000/bus", "LANG": "ja_JP.UTF-8",
    "LC_ALL": "ja_JP.UTF-8", "LC_CTYPE": "ja_JP.UTF-8", "XAUTHORITY": "/home/listener/.Xauth",
}
# Under Wine a Windows process sees the host's environment as Wine makes it over (HOME, the
# locale and the display are Wine's own business there): what must stay is a variable of the
# session that Wine passes on as it is.
if WINDOWS:
    SESSION = {"TUNLET_SESSION_VALUE": "kept as it is"}


class PlayerEnvironment(ConfinedCase):

    def player_environment(self, fields):
        """Starts the player through the play form with the request's and the session's
        variables set; returns the environment the player got, as a dict."""
        self.settings(currentFolder=self.p("root"))
        log = self.new_log()
        env = dict(REQUEST)
        env.update(SESSION)
        env_file = self.path("player-env")
        if WINDOWS:
            env.update({"TUNLET_WIN_PLAYER_LOG": Platform.program_path(log),
                        "TUNLET_WIN_PLAYER_LIFETIME": "4000"})
        else:
            env.update({"TUNLET_TEST_PLAYER_LOG": log, "TUNLET_TEST_PLAYER_ENV": env_file})
        body = form_body(fields)
        env["CONTENT_LENGTH"] = str(len(body))
        r = self.run_cgi("play", body=body, env=env)
        self.assertEqual(r.stdout, REDIRECT)
        self.assertTrue(wait_until(lambda: self.started(log)), "the player did not start")
        if WINDOWS:
            with open(log, "rb") as f:
                start = [json.loads(line) for line in f.read().split(b"\n")[:-1]
                         if json.loads(line)["event"] == "start"][0]
            entries = start["env"]
        else:
            self.assertTrue(wait_until(lambda: os.path.exists(env_file)))
            with open(env_file, "rb") as f:
                entries = [e.decode("utf-8", "surrogateescape")
                           for e in f.read().split(b"\0") if e]
        got = {}
        for entry in entries:
            name, _, value = entry.partition("=")
            if name:
                got[name.upper() if WINDOWS else name] = value
        return got

    def test_the_player_gets_the_session_without_the_request(self):
        for fields in ([("FILE", "M:a.mp3")], [("ALL", "x")]):
            with self.subTest(fields[0][0]):
                got = self.player_environment(fields)
                leaked = sorted(name for name in REQUEST if name in got)
                self.assertEqual(leaked, [], "the request's variables reached the player")
                self.assertNotIn("CONTENT_LENGTH", got)
                for name, value in SESSION.items():
                    self.assertEqual(got.get(name), value, name)
                self.assertIn("PATH", got)
                self.end_players()


if __name__ == "__main__":
    import unittest
    unittest.main()
