"""Every link between the README and the files of docs/ leads somewhere: the file it names
exists, and so does the heading its #anchor names (as the anchor a Markdown renderer gives a
heading: lower case, punctuation dropped, blanks as hyphens, a repeated heading numbered)."""

import os
import re
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LINK = re.compile(r"\]\(([^)\s]+)\)|\bsrc=\"([^\"]+)\"")


def anchors(text):
    found, seen = set(), {}
    for line in text.split("\n"):
        m = re.match(r"#{1,6} (.*)", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def prose(text):
    """The text without its indented code blocks and code spans, whose brackets are no links."""
    text = "\n".join(l for l in text.split("\n") if not l.startswith("    "))
    return re.sub(r"`[^`]*`", "", text)


def broken_links(files):
    """(file, link, why) for every link of `files` that leads nowhere; web addresses are not
    followed."""
    broken = []
    for name in files:
        with open(name, encoding="utf-8") as f:
            text = f.read()
        for m in LINK.finditer(prose(text)):
            link = m.group(1) or m.group(2)
            if re.match(r"[a-z]+:", link):
                continue
            target, _, anchor = link.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(name), target)) if target else name
            if not os.path.exists(path):
                broken.append((name, link, "no such file"))
            elif anchor and (not path.endswith(".md") or anchor not in anchors(open(path, encoding="utf-8").read())):
                broken.append((name, link, "no such heading"))
    return broken


def documents(top):
    docs = os.path.join(top, "docs")
    return [os.path.join(top, "README.md")] + sorted(
        os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))


class Checker(unittest.TestCase):
    """The check itself, on a small tree of its own: what it must find and what it must let be."""

    CASES = [
        # (link in README.md, broken?)
        ("[a](docs/b.md)", False),
        ("[a](docs/b.md#the-heading)", False),
        ("[a](docs/b.md#second-heading-1)", False),
        ("[a](#readme-heading)", False),
        ("[a\nacross lines](docs/b.md#scriptsserve-and-its-kin)", False),
        ('<img src="docs/pic.png">', False),
        ("[a](https://example.org/x#y)", False),
        ("    [a](docs/in-a-code-block.md)", False),
        ('`<img\nsrc="in-a-code-span">`', False),
        ("[a](docs/missing.md)", True),
        ("[a](docs/b.md#no-such-heading)", True),
        ("[a](#not-here)", True),
        ("![a](docs/missing.png)", True),
        ('<img src="docs/missing.png">', True),
        ("[a](docs/pic.png#x)", True),
    ]

    def test_table(self):
        with tempfile.TemporaryDirectory() as top:
            os.mkdir(os.path.join(top, "docs"))
            with open(os.path.join(top, "docs", "b.md"), "w") as f:
                f.write("# The heading\n\n## Second heading\n\n## Second heading\n\n## scripts/serve and its kin\n")
            open(os.path.join(top, "docs", "pic.png"), "wb").close()
            for link, broken in self.CASES:
                with self.subTest(link=link):
                    with open(os.path.join(top, "README.md"), "w") as f:
                        f.write(f"# README heading\n\nSee\n{link}\nhere.\n")
                    self.assertEqual(bool(broken_links(documents(top))), broken, broken_links(documents(top)))


class Tree(unittest.TestCase):
    def test_every_link_of_the_docs_leads_somewhere(self):
        self.assertEqual(broken_links(documents(TOP)), [])


if __name__ == "__main__":
    unittest.main()
