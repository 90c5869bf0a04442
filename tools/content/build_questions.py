#!/usr/bin/env python3
"""Builds the question file CORVANE.DAT from a plain list of questions.

Source format (UTF-8 or ASCII text), one question per line:

    question text|ANSWER TEXT

Blank lines and lines whose first character is "#" are skipped, so the list
can carry notes. Records are written in source order, which is the order in
which callers meet them.

Each record of CORVANE.DAT is 80 bytes: the question padded with blanks to
50 characters, the answer left-aligned and padded with blanks to 28
characters, then CR LF. There is no header and no end-of-file mark.

The build stops with a message naming the source line on any of these:
  - a line without exactly one "|";
  - an empty question or answer, or one with leading or trailing blanks;
  - a question longer than 50 characters or an answer longer than 28;
  - a character outside printable ASCII (the game shows the bytes as read,
    and a CR, LF or Ctrl-Z would break the fixed record layout);
  - an answer holding a lower-case letter (guesses are upper-cased before
    they are compared, so such an answer could never be matched);
  - an answer holding a character that the hidden answer draws as nothing
    (comma, colon, quotation mark and the like): the caller would see a
    blank cell but would still have to type that character;
  - two records with the same question.

Usage: build_questions.py [SOURCE [OUTPUT]]
Defaults: questions.txt beside this script, and data/CORVANE.DAT of the
repository.
"""

import pathlib
import sys

QUESTION_WIDTH = 50
ANSWER_WIDTH = 28
LINE_END = b"\r\n"
RECORD_SIZE = QUESTION_WIDTH + ANSWER_WIDTH + len(LINE_END)

FIELD_SEPARATOR = "|"
COMMENT_MARK = "#"
PAD = " "

# The hidden answer draws letters as "*", digits as "#" and these symbols as
# themselves; a blank keeps the blank of the answer box.
SHOWN_SYMBOLS = set("-?.@!$^%&()'")
ANSWER_CHARACTERS = (
    set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") | SHOWN_SYMBOLS | {PAD}
)

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_SOURCE = HERE / "questions.txt"
DEFAULT_OUTPUT = HERE.parent.parent / "data" / "CORVANE.DAT"


class SourceError(Exception):
    """A problem in the question list, tied to one of its lines."""

    def __init__(self, line_number, message):
        super().__init__(f"line {line_number}: {message}")


def is_printable_ascii(text):
    """Tells whether every character of text is printable ASCII."""
    return all(" " <= ch <= "~" for ch in text)


def check_field(line_number, name, text, width):
    """Checks the parts of a field that questions and answers share."""
    if not text:
        raise SourceError(line_number, f"empty {name}")
    if text != text.strip(PAD):
        raise SourceError(line_number, f"{name} has leading or trailing blanks")
    if not is_printable_ascii(text):
        raise SourceError(line_number, f"{name} holds a character outside printable ASCII")
    if len(text) > width:
        raise SourceError(
            line_number,
            f"{name} is {len(text)} characters, longer than {width}: {text!r}",
        )


def check_answer(line_number, answer):
    """Checks what only an answer must satisfy."""
    check_field(line_number, "answer", answer, ANSWER_WIDTH)
    if any("a" <= ch <= "z" for ch in answer):
        raise SourceError(line_number, f"answer is not upper case: {answer!r}")
    hidden = sorted(set(answer) - ANSWER_CHARACTERS)
    if hidden:
        raise SourceError(
            line_number,
            f"answer holds {''.join(hidden)!r}, which the hidden answer shows as a blank",
        )


def parse_line(line_number, line):
    """Splits one source line into its question and answer, checked."""
    parts = line.split(FIELD_SEPARATOR)
    if len(parts) != 2:
        raise SourceError(
            line_number, f'expected one "{FIELD_SEPARATOR}" between question and answer'
        )
    question, answer = parts
    check_field(line_number, "question", question, QUESTION_WIDTH)
    check_answer(line_number, answer)
    return question, answer


def read_questions(lines):
    """Turns source lines into (question, answer) pairs, in order."""
    records = []
    first_seen = {}
    for line_number, raw in enumerate(lines, start=1):
        line = raw.rstrip("\r\n")
        if not line.strip() or line.startswith(COMMENT_MARK):
            continue
        question, answer = parse_line(line_number, line)
        if question in first_seen:
            raise SourceError(
                line_number, f"question repeats line {first_seen[question]}: {question!r}"
            )
        first_seen[question] = line_number
        records.append((question, answer))
    return records


def encode_record(question, answer):
    """Lays out one 80-byte record."""
    record = (
        question.ljust(QUESTION_WIDTH, PAD) + answer.ljust(ANSWER_WIDTH, PAD)
    ).encode("ascii") + LINE_END
    assert len(record) == RECORD_SIZE
    return record


def build(source, output):
    """Reads the source list and writes the question file; returns the count."""
    lines = source.read_text(encoding="utf-8").splitlines()
    records = read_questions(lines)
    if not records:
        raise SourceError(0, "no questions in the source")
    output.write_bytes(b"".join(encode_record(q, a) for q, a in records))
    return len(records)


def main(argv):
    """Runs the build from the command line."""
    if len(argv) > 3:
        print(__doc__, file=sys.stderr)
        return 2
    source = pathlib.Path(argv[1]) if len(argv) > 1 else DEFAULT_SOURCE
    output = pathlib.Path(argv[2]) if len(argv) > 2 else DEFAULT_OUTPUT
    try:
        count = build(source, output)
    except SourceError as error:
        print(f"{source}: {error}", file=sys.stderr)
        return 1
    print(f"{output}: {count} questions, {count * RECORD_SIZE} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
