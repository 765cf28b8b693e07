#!/usr/bin/env python3
"""Keeps the translations in step with their sources: the tools' texts (po/) and the manual
pages (po/man/).

    scripts/catalogs.py update   rewrites each template from its sources and merges it into every
                                 catalog beside it, marking new or changed texts for translation
    scripts/catalogs.py check    fails when a template lags its sources, or a catalog lacks a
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
MAN_TEMPLATE = ROOT / "po" / "man" / "kestrava-man.pot"
MAN_PAGES = [f"man/{page}.1" for page in ("kestrava-print", "kestrava-preview", "kestrava")]
# The window's texts are fixed in every language, so only the tools, the core they use and what
# the window program says before it has a window speak.
SOURCE_FOLDERS = ["agent", "app", "cli", "console", "device", "encoding", "i18n", "interruption",
                  "listener", "log", "network", "pass", "port", "preview", "preview_command", "print",
                  "render", "spooler", "spooler_module", "status", "system", "tools"]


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


def extract_man(output):
    pages = [argument for page in MAN_PAGES for argument in ("-m", page)]
    subprocess.run(["po4a-updatepo", "--format", "man", "--master-charset", "UTF-8", "--porefs",
                    "file", *pages, "-p", str(output)], cwd=ROOT, check=True, capture_output=True)


def catalogs(folder="po"):
    return sorted((ROOT / folder).glob("*.po"))


def update():
    extract(TEMPLATE)
    for catalog in catalogs():
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", str(catalog),
                        str(TEMPLATE)], check=True)
    extract_man(MAN_TEMPLATE)
    for catalog in catalogs("po/man"):
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", str(catalog),
                        str(MAN_TEMPLATE)], check=True)


def placeholders(text):
    return sorted(re.findall(r"\{[1-9]\}", text))


def check_catalogs(template, extractor, folder, problems):
    with tempfile.TemporaryDirectory() as scratch:
        fresh = pathlib.Path(scratch) / "fresh.pot"
        extractor(fresh)
        wanted = {msgid for msgid, _, _ in entries(fresh)}
    if wanted != {msgid for msgid, _, _ in entries(template)}:
        problems.append(f"{template.relative_to(ROOT)} lags its sources; run "
                        "scripts/catalogs.py update and translate what it marks")
    for catalog in catalogs(folder):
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


def check():
    problems = []
    check_catalogs(TEMPLATE, extract, "po", problems)
    check_catalogs(MAN_TEMPLATE, extract_man, "po/man", problems)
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
