"""tunlet's icon and web app manifest through the real binary: each size is a PNG of that size
with its exact length, an unknown size is a 404, the manifest is JSON that names the remote
screen and icons the program answers; every page's head names them."""

import json
import struct
import unittest

from harness import CgiTestCase, WINDOWS


def png_size(data):
    """The width and height of a PNG, after checking its signature and first chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


class Icons(CgiTestCase):
    def answer(self, *words):
        response = self.run_cgi(*words)
        self.assertEqual(response.code, 0, response.stderr)
        return response.head, response.body

    def test_each_size_is_a_png_of_that_size(self):
        for words, size in [(("icon",), 32), (("icon", "180"), 180), (("icon", "192"), 192),
                            (("icon", "512"), 512)]:
            with self.subTest(words):
                head, body = self.answer(*words)
                self.assertEqual(head, b"Content-type: image/png\r\nContent-Length: %d\r\n"
                                 b"Cache-Control: private, max-age=86400" % len(body))
                self.assertEqual(png_size(body), (size, size))
                # The bytes as drawn: no line feed turned into CR LF on the way out.
                self.assertTrue(body.endswith(b"IEND\xaeB`\x82"), body[-12:])

    def test_a_size_not_drawn_is_not_found(self):
        self.settings()
        for words in [("icon", "33"), ("icon", ""), ("icon", "180", "x"), ("icon", "0180")]:
            with self.subTest(words):
                head, body = self.answer(*words)
                self.assertTrue(head.startswith(b"Status: 404 Not Found\r\n"), head)
                self.assertEqual(body, b"")

    def test_the_manifest(self):
        head, body = self.answer("manifest")
        self.assertEqual(head, b"Content-type: application/manifest+json\r\nContent-Length: %d"
                         b"\r\nCache-Control: private, max-age=86400" % len(body))
        manifest = json.loads(body)
        self.assertEqual(manifest["display"], "standalone")
        self.assertEqual(manifest["start_url"], "tunlet.exe?remote")
        self.assertEqual(manifest["name"], "tunlet")
        for icon in manifest["icons"]:
            with self.subTest(icon["src"]):
                self.assertTrue(icon["src"].startswith("tunlet.exe?"))
                _, png = self.answer(*icon["src"][len("tunlet.exe?"):].split("+"))
                self.assertEqual("%dx%d" % png_size(png), icon["sizes"])
        self.assertEqual(sorted(i["sizes"] for i in manifest["icons"]), ["192x192", "512x512"])

    def test_every_page_names_them(self):
        self.settings()
        lines = [b'<LINK rel="icon" type="image/png" sizes="32x32" href="tunlet.exe?icon">',
                 b'<LINK rel="apple-touch-icon" href="tunlet.exe?icon+180">',
                 b'<LINK rel="manifest" href="tunlet.exe?manifest" crossorigin="use-credentials">']
        for words in [(), ("remote",)]:
            for language in (None, "en"):
                with self.subTest(words=words, language=language):
                    page = self.run_cgi(*words, env={"HTTP_ACCEPT_LANGUAGE": language}).body
                    head = page.split(b"</HEAD>")[0]
                    self.assertIn(b"\r\n".join(lines), head)


class OwnPagesNames(CgiTestCase):
    """The pages of tunlet's own give each field a name, the page a heading, its language."""

    def test_the_english_control_page(self):
        self.settings()
        page = self.run_cgi(env={"HTTP_ACCEPT_LANGUAGE": "en"}).body
        for field, caption in [(b"CFOLDER", b"Current folder"), (b"EXT", b"File patterns"),
                               (b"PATH", b"Player path"), (b"CLASS", b"Player class"),
                               (b"OPT", b"Player options")]:
            self.assertIn(b'name="' + field + b'" aria-label="' + caption + b'"', page)
        self.assertIn(b'<SELECT name="FILE" aria-label="Files" multiple', page)
        self.assertEqual(page.count(b"<H1>"), 1)
        self.assertTrue(page.startswith(b'<HTML lang="en">'))

    def test_the_remote_screen_in_both_languages(self):
        self.settings()
        for language, tag in [(None, b"ja"), ("en", b"en")]:
            with self.subTest(tag):
                page = self.run_cgi("remote", env={"HTTP_ACCEPT_LANGUAGE": language}).body
                self.assertTrue(page.startswith(b'<HTML lang="' + tag + b'">'), page[:40])
                self.assertEqual(page.count(b"<H1>"), 1)
                self.assertEqual(page.count(b"<MAIN>"), 1)
                self.assertLess(page.index(b"<MAIN>"), page.index(b"tunlet.exe?stop"))


if __name__ == "__main__":
    unittest.main()
