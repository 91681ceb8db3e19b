"""The program's table of texts (html/messages.cpp), read from its source, so that the tests
compare the pages with the table itself rather than with a copy of it."""

import os
import re
from harness import RESOURCE_POLICY

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "html", "messages.cpp")
# The columns of the table, in its order.
LANGUAGES = ("ja", "en")

_ROW_START = re.compile(r"\{Message::(k\w+),\s*\{")
_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}


def _unescape(text):
    return re.sub(r"\\(.)", lambda m: _ESCAPES[m.group(1)], text)


def _read_table():
    with open(SOURCE, encoding="utf-8") as f:
        source = f.read()
    table = {}
    for start in _ROW_START.finditer(source):
        texts, current, pos = [], [], start.end()
        # Adjacent literals are one text; a comma ends it, "}" the row.
        while True:
            while source[pos] in " \t\r\n":
                pos += 1
            if source[pos] == '"':
                m = _LITERAL.match(source, pos)
                current.append(_unescape(m.group(1)))
                pos = m.end()
            elif source[pos] in ",}":
                texts.append("".join(current))
                current = []
                if source[pos] == "}":
                    break
                pos += 1
            else:
                raise AssertionError("unexpected text in the row of %s: %r"
                                     % (start.group(1), source[pos:pos + 40]))
        if len(texts) != len(LANGUAGES):
            raise AssertionError("%s has %d texts" % (start.group(1), len(texts)))
        # As the page's bytes read back: the compiler and Python's codec take "−" (U+2212) and
        # "－" (U+FF0D) to the same byte pair, which reads back as the second.
        texts = [t.encode("cp932").decode("cp932") for t in texts]
        table[start.group(1)] = dict(zip(LANGUAGES, texts))
    return table


TABLE = _read_table()


def text(name, language):
    """One text as the program's bytes."""
    return TABLE[name][language].encode("cp932")


def ja(name):
    """The Japanese text of `name` (the default page's), as the program's bytes."""
    return text(name, "ja")


def translated(page, language):
    """`page` (the Japanese page's bytes) with every Japanese text of the table replaced by its
    text in `language`, the longest first, so that a text inside a longer one is not taken
    apart."""
    japanese = sorted({row["ja"] for row in TABLE.values()}, key=len, reverse=True)
    pattern = re.compile("|".join(re.escape(t) for t in japanese))
    # A Japanese text that two rows share ("フォルダ": the remote screen's link, a search
    # result's button) is translated as the first of them, which is the one the pages checked
    # this way hold.
    into = {}
    for row in TABLE.values():
        into.setdefault(row["ja"], row[language])
    return pattern.sub(lambda m: into[m.group(0)], page.decode("cp932")).encode("cp932")


# The start of the page's response in each language: the header lines, the document's tag.
PAGE_HEAD = b"Content-type: text/html" + RESOURCE_POLICY + b"\r\n\r\n<HTML>\r\n"
ENGLISH_LINES = b"\r\nContent-Language: en\r\nVary: Accept-Language"
# The variables of a request whose browser asks for English, and the head of a plain-text
# answer to it after the status line.
ASK_ENGLISH = {"HTTP_ACCEPT_LANGUAGE": "en"}
ENGLISH_PLAIN_HEAD = (b"Content-type: text/plain; charset=Shift_JIS" + ENGLISH_LINES +
                      RESOURCE_POLICY + b"\r\n\r\n")
ENGLISH_PAGE_HEAD = (b"Content-type: text/html" + ENGLISH_LINES + RESOURCE_POLICY +
                     b'\r\n\r\n<HTML lang="en">\r\n')
_OPTION = re.compile(rb'<OPTION value="[FM]:[^"]*">[^<]*</OPTION>\r\n')
_CFOLDER = re.compile(rb'(name="CFOLDER" value=")[^"]*(")')


# The remote screen, a page of tunlet's own, names its language in Japanese too.
OWN_PAGE_HEAD = b'Content-type: text/html' + RESOURCE_POLICY + b'\r\n\r\n<HTML lang="ja">\r\n'
# The text fields of the control page and the captions that name them on the English page.
_FIELD_CAPTIONS = {b"CFOLDER": "kCurrentFolder", b"EXT": "kPatterns", b"PATH": "kPlayerPath",
                   b"CLASS": "kPlayerClass", b"OPT": "kPlayerOptions", b"Q": "kSearch"}
_TITLE_LINE = re.compile(rb"(<FONT size=5>tunlet</FONT> version [0-9.]+)")
_FIELD = re.compile(rb'(<INPUT type="TEXT" name="(\w+))"')


def with_own_names(english_page):
    """The English control page's additions to the Japanese page's markup: its heading and an
    accessible name for each text field and the file list."""
    page = _TITLE_LINE.sub(rb"<H1>\1</H1>", english_page, count=1)
    page = _FIELD.sub(lambda m: m.group(1) + b'" aria-label="' +
                      text(_FIELD_CAPTIONS[m.group(2)], "en") + b'"', page)
    return page.replace(b'<SELECT name="FILE" multiple',
                        b'<SELECT name="FILE" aria-label="' + text("kFileList", "en") +
                        b'" multiple')


def english_of(japanese_response):
    """The English response that a Japanese page's response must translate into: the same
    bytes but for the language's header lines and lang, each text of the table, and (on the
    control page) the names of its fields and its heading."""
    if japanese_response.startswith(OWN_PAGE_HEAD):
        return ENGLISH_PAGE_HEAD + translated(japanese_response[len(OWN_PAGE_HEAD):], "en")
    assert japanese_response.startswith(PAGE_HEAD), japanese_response[:80]
    return ENGLISH_PAGE_HEAD + with_own_names(
        translated(japanese_response[len(PAGE_HEAD):], "en"))


def without_names(page):
    """The page without the file and folder names it lists and the folder it shows."""
    return _CFOLDER.sub(rb"\1\2", _OPTION.sub(b"", page))
