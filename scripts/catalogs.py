#!/usr/bin/env python3
"""Keeps the tools' translations in step with the sources.

    scripts/catalogs.py update   rewrites po/kestrava.pot from the sources and merges it into
                                 every po/LANG.po, marking new or changed texts for translation
    scripts/catalogs.py check    fails when the template lags the sources, or a catalog lacks a
                                 text, holds a fuzzy or untranslated one, or drops a {N}
"""
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "cmake"))
from po_to_resources import entries  # noqa: E402

TEMPLATE = ROOT / "po" / "kestrava.pot"
# The window's texts are fixed in every language, so only the tools and the core they use speak.
SOURCE_FOLDERS = ["cli", "encoding", "print", "preview", "tools"]


def sources():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "--", *[f"{folder}/*.cpp" for folder in SOURCE_FOLDERS],
                             *[f"{folder}/*.h" for folder in SOURCE_FOLDERS]],
                            cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(listed.split())


def extract(output):
    subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword",
                    "--keyword=Translated", "--keyword=ToTranslate", "--add-location=file",
                    "--sort-by-file", "--package-name=Kestrava", "--foreign-user",
                    "--add-comments=TRANSLATORS:", "-o", str(output), *sources()],
                   cwd=ROOT, check=True)


def catalogs():
    return sorted((ROOT / "po").glob("*.po"))


def update():
    extract(TEMPLATE)
    for catalog in catalogs():
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", str(catalog),
                        str(TEMPLATE)], check=True)


def placeholders(text):
    return sorted(re.findall(r"\{[1-9]\}", text))


def check():
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        fresh = pathlib.Path(scratch) / "fresh.pot"
        extract(fresh)
        wanted = {msgid for msgid, _, _ in entries(fresh)}
    if wanted != {msgid for msgid, _, _ in entries(TEMPLATE)}:
        problems.append(f"{TEMPLATE.relative_to(ROOT)} lags the sources; run "
                        "scripts/catalogs.py update and translate what it marks")
    for catalog in catalogs():
        name = catalog.relative_to(ROOT)
        statistics = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null",
                                     str(catalog)], capture_output=True, text=True)
        print(f"{name}: {statistics.stderr.strip()}")
        if statistics.returncode != 0 or re.search(r"fuzzy|untranslated", statistics.stderr):
            problems.append(f"{name}: {statistics.stderr.strip()}")
        translated = {msgid: (msgstr, fuzzy) for msgid, msgstr, fuzzy in entries(catalog)}
        for missing in sorted(wanted - translated.keys()):
            problems.append(f"{name}: lacks {missing!r}")
        for msgid, (msgstr, _) in translated.items():
            if msgstr and placeholders(msgid) != placeholders(msgstr):
                problems.append(f"{name}: {msgid!r} is translated with other placeholders")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["update"]:
        update()
    elif sys.argv[1:] == ["check"]:
        sys.exit(check())
    else:
        sys.exit(__doc__)
