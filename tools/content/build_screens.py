#!/usr/bin/env python3
"""Builds the game's text screens from their editable sources.

Every file in screens/ beside this script is a UTF-8 source for the file of
the same name in data/. The build:
  - turns each line feed into CR LF (the game's files are DOS text files);
    a source that does not end in a line feed gives a file whose last line
    has no line end, which lets an ANSI screen leave the cursor where its
    last sequence put it;
  - turns the two-character escape "\\e" into the escape character (0x1B)
    and "\\\\" into one backslash; any other backslash pair is an error;
  - encodes the text in code page 437, so the box-drawing and shading
    characters reach the screen as the PC draws them.

The build stops with a message on a character that code page 437 cannot
hold, on a tab or another raw control character (the file display turns a
tab into one blank and a Ctrl-Z into the end of the text), and on an
escape sequence or a non-ASCII character in a plain screen: KAROV.OP goes
to callers without ANSI, who would see the raw bytes.

Usage: build_screens.py [NAME...]   (default: every source in screens/)
"""

import pathlib
import sys

ESCAPE = "\x1b"
BACKSLASH = "\\"
ESCAPE_NOTATION = {"e": ESCAPE, BACKSLASH: BACKSLASH}
CODE_PAGE = "cp437"

# Screens shown to callers who have not confirmed ANSI.
PLAIN_SCREENS = {"KAROV.OP"}

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = HERE / "screens"
OUTPUT_DIR = HERE.parent.parent / "data"


class ScreenError(Exception):
    """A problem in one screen source, tied to a line of it."""


def expand_escapes(line, line_number):
    """Replaces the backslash notation of one source line."""
    out = []
    i = 0
    while i < len(line):
        ch = line[i]
        if ch != BACKSLASH:
            out.append(ch)
            i += 1
            continue
        code = line[i + 1 : i + 2]
        if code not in ESCAPE_NOTATION:
            raise ScreenError(f"line {line_number}: unknown escape {BACKSLASH}{code}")
        out.append(ESCAPE_NOTATION[code])
        i += 2
    return "".join(out)


def check_line(text, line_number, plain):
    """Refuses characters that would not show as written."""
    for ch in text:
        if ch == ESCAPE and not plain:
            continue
        if ch == ESCAPE:
            raise ScreenError(f"line {line_number}: escape sequence in a plain screen")
        if ord(ch) < 0x20 or ord(ch) == 0x7F:
            raise ScreenError(f"line {line_number}: control character {ord(ch):#04x}")
        if plain and ord(ch) > 0x7E:
            raise ScreenError(f"line {line_number}: non-ASCII {ch!r} in a plain screen")


def convert(source_text, plain):
    """Turns the text of a source into the bytes of the screen file."""
    lines = source_text.replace("\r\n", "\n").split("\n")
    out = []
    for number, line in enumerate(lines, start=1):
        text = expand_escapes(line, number)
        check_line(text, number, plain)
        try:
            out.append(text.encode(CODE_PAGE))
        except UnicodeEncodeError as error:
            bad = text[error.start]
            raise ScreenError(f"line {number}: {bad!r} is not in code page 437") from None
    return b"\r\n".join(out)


def build_one(source):
    """Builds one screen file from its source; returns its size."""
    plain = source.name in PLAIN_SCREENS
    data = convert(source.read_text(encoding="utf-8"), plain)
    (OUTPUT_DIR / source.name).write_bytes(data)
    return len(data)


def main(argv):
    """Builds the named screens, or all of them."""
    names = argv[1:] or sorted(p.name for p in SOURCE_DIR.iterdir() if p.is_file())
    failed = False
    for name in names:
        source = SOURCE_DIR / name
        try:
            size = build_one(source)
        except (ScreenError, OSError) as error:
            print(f"{source}: {error}", file=sys.stderr)
            failed = True
            continue
        print(f"{OUTPUT_DIR / name}: {size} bytes")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
