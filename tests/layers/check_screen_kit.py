#!/usr/bin/env python3
"""Keeps screens on the shared screen base and kit.

Each pattern below is something a screen must take from the base or the kit instead of writing
its own. The files that still do it are listed per pattern in screen_kit_allowed.txt: the check
fails when a file not listed there does it, so no new offender comes in. A listed file that no
longer does it is reported, so that its line can go (moving a screen onto the base removes it).

    check_screen_kit.py SOURCE_DIR            check
    check_screen_kit.py SOURCE_DIR --counts   print the offenders per pattern
    check_screen_kit.py SOURCE_DIR --write    rewrite the list from what the files do now
"""
import fnmatch
import os
import re
import sys

SCREENS = ("app/screens/",)
VIEWS = ("app/screens/", "app/widgets/")
APP = ("app/",)

# A busy or loading flag: an action or load in progress held in a bool of the screen's own.
BUSY_WORDS = (
    "loading|busy|saving|sending|posting|submitting|inflight|uploading|deleting|liking|joining|"
    "voting|searching|updating|syncing|subscribing|messaging|locating|refreshing|fetching|creating|"
    "requesting|removing|accepting|declining|publishing|reporting|blocking"
)

# A colour written into a style sheet: a hex colour, rgb()/rgba() of numbers, or a colour's name,
# as the value of a colour-bearing property inside a string.
COLOUR_PROPERTY = r"(?:color|background(?:-color)?|border(?:-[a-z]+)*|outline|selection-[a-z-]+)\s*:\s*[^;\"]*?"
COLOUR_VALUE = r"(?:#[0-9a-fA-F]{3,8}\b|rgba?\(\s*\d|\b(?:white|black|red|green|blue|gray|grey|yellow|orange)\b)"

# name: (description, folders, file suffixes, regular expression, files where it belongs)
PATTERNS = {
    "hand-counted-ticket": (
        "counts load tickets by hand instead of a Generation (ScreenBase::guard, PagedLoader)",
        SCREENS, (".h", ".cpp"),
        re.compile(r"\+\+\s*m_\w*(?:Token|Counter|RequestNumber|Request|Ticket|Generation)\b", re.IGNORECASE),
        (),
    ),
    "own-retry": (
        "builds its own \"Retry\" instead of FailureView (ScreenBase, ListStatusKind)",
        SCREENS, (".h", ".cpp"),
        # A choice of the kit's choice dialog is the kit's own control, not a failure view.
        re.compile(r"(?<!DialogChoice\{QStringLiteral\()\"Retry\""),
        (),
    ),
    "own-loading-placeholder": (
        "builds its own loading placeholder instead of ScreenBase's",
        SCREENS, (".cpp",),
        re.compile(r"new\s+LoadingSkeleton\b|LoadingSkeleton::centred\b"),
        (),
    ),
    "busy-flag": (
        "holds a busy or loading flag instead of BusyAction or PagedLoader",
        SCREENS, (".h",),
        re.compile(r"\bbool\s+m_\w*(?:" + BUSY_WORDS + r")\w*\s*[=;{]", re.IGNORECASE),
        (),
    ),
    "colour-literal-in-style-sheet": (
        "writes a colour literal into a style sheet instead of a theme role",
        VIEWS, (".h", ".cpp"),
        re.compile(r"\"[^\"\n]*" + COLOUR_PROPERTY + COLOUR_VALUE, re.IGNORECASE),
        (),
    ),
    "own-picture-decoding": (
        "decodes a picture itself instead of the picture decoder",
        APP, (".h", ".cpp"),
        re.compile(r"QImage::fromData\b|\bloadFromData\s*\(|\bQImageReader\b"),
        # The one decoder.
        ("app/*/picture_decoder.*", "app/*/image_decoder.*"),
    ),
    "own-iso-date-reading": (
        "parses ISO dates itself instead of readIsoTime",
        APP, (".h", ".cpp"),
        re.compile(r"\bQDate(?:Time)?::fromString\s*\([^;]*?Qt::ISODate", re.DOTALL),
        ("app/utils/iso_time.*",),
    ),
}

LIST_NAME = "screen_kit_allowed.txt"


def without_comment_lines(text):
    """The text without its whole-line comments: a comment may quote what the code must not do."""
    return "\n".join("" if line.lstrip().startswith(("//", "* ", "/*")) else line for line in text.split("\n"))


def offenders(source):
    found = {name: set() for name in PATTERNS}
    for top in ("app",):
        for folder, _, files in os.walk(os.path.join(source, top)):
            for file in files:
                path = os.path.relpath(os.path.join(folder, file), source).replace(os.sep, "/")
                text = None
                for name, (_, folders, suffixes, regex, homes) in PATTERNS.items():
                    if not path.startswith(folders) or not path.endswith(suffixes):
                        continue
                    if any(fnmatch.fnmatch(path, home) for home in homes):
                        continue
                    if text is None:
                        with open(os.path.join(source, path), encoding="utf-8", errors="replace") as f:
                            text = without_comment_lines(f.read())
                    if regex.search(text):
                        found[name].add(path)
    return found


def read_list(path):
    allowed = {name: set() for name in PATTERNS}
    current = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                if current not in PATTERNS:
                    sys.exit(f"{path}:{number}: unknown pattern [{current}]")
                continue
            if current is None:
                sys.exit(f"{path}:{number}: a file before any [pattern]")
            allowed[current].add(line)
    return allowed


def write_list(path, found):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Files that still do what the screen kit check refuses, per pattern (see\n"
                "# check_screen_kit.py). Never add a file: move it onto the base and kit, and take\n"
                "# its line out.\n")
        for name, files in found.items():
            f.write(f"\n[{name}]\n")
            for file in sorted(files):
                f.write(file + "\n")


def main():
    source = os.path.realpath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    list_path = os.path.join(os.path.dirname(os.path.realpath(__file__)), LIST_NAME)
    found = offenders(source)
    if mode == "--write":
        write_list(list_path, found)
        return 0
    if mode == "--counts":
        for name, files in found.items():
            print(f"{len(files):4d}  {name}")
        return 0
    allowed = read_list(list_path)
    failures = 0
    for name, (description, *_rest) in PATTERNS.items():
        for path in sorted(found[name] - allowed[name]):
            print(f"{path}: {description} [{name}]")
            failures += 1
        for path in sorted(allowed[name] - found[name]):
            print(f"note: {path} is listed under [{name}] but no longer does it: take its line out of {LIST_NAME}")
    if failures:
        print(f"{failures} new offender(s): use the screen base and kit (app/screens/README.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
