#!/usr/bin/env python3
"""Checks that the Chinese texts beside the English ones keep up with them: README.zh-CN.md names
the same commands, scripts and options as README.md, and the desktop entry and the AppStream
metadata give every translatable text in zh_CN too.

    tests/language/check_in_step.py SOURCE_FOLDER
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

NAMED = re.compile(r"(?<![\w/.-])(--[a-z][a-z0-9-]+|kestrava(?:-print|-preview)?(?:\.exe)?(?![\w.-])"
                   r"|scripts/[\w.-]+|tests/[\w/.-]+\.(?:sh|py)|/[A-Z]+PATH|/S\b)")


def named(path):
    return set(NAMED.findall(path.read_text(encoding="utf-8")))


def check_readmes(root, problems):
    english, chinese = named(root / "README.md"), named(root / "README.zh-CN.md")
    for missing in sorted(english - chinese):
        problems.append(f"README.zh-CN.md does not name {missing}, which README.md does")
    for extra in sorted(chinese - english):
        problems.append(f"README.zh-CN.md names {extra}, which README.md does not")
    first = (root / "README.md").read_text(encoding="utf-8").split("\n\n")[1]
    if "README.zh-CN.md" not in first:
        problems.append("README.md does not link README.zh-CN.md at its top")


def check_desktop_entry(root, problems):
    keys = {}
    for line in (root / "packaging" / "kestrava.desktop.in").read_text(encoding="utf-8").split("\n"):
        if "=" in line:
            key, _, value = line.partition("=")
            keys[key] = value
    for key in ("Name", "GenericName", "Comment", "Keywords"):
        if key in keys and f"{key}[zh_CN]" not in keys:
            problems.append(f"the desktop entry has {key} but no {key}[zh_CN]")


def check_metainfo(root, problems):
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    tree = ElementTree.parse(root / "packaging" / "kestrava.metainfo.xml.in")
    for parent in tree.iter():
        for tag in ("name", "summary", "p", "caption"):
            english = [child for child in parent.findall(tag) if lang not in child.attrib]
            chinese = [child for child in parent.findall(tag) if child.get(lang) == "zh-CN"]
            if len(english) != len(chinese):
                problems.append(f"the AppStream <{parent.tag}> has {len(english)} <{tag}> in "
                                f"English and {len(chinese)} in zh-CN")


def main(root):
    problems = []
    check_readmes(root, problems)
    check_desktop_entry(root, problems)
    check_metainfo(root, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print("README.zh-CN.md, the desktop entry and the AppStream metadata keep up in Chinese")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(pathlib.Path(sys.argv[1])))
