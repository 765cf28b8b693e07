#!/usr/bin/env python3
"""Makes the Windows build's texts from the gettext catalogs, so that no gettext runtime ships.

    po_to_resources.py OUT.rc OUT.inc TEMPLATE.pot LANG.po...

OUT.inc lists the English texts of TEMPLATE.pot in byte order, as C string literals: a text's
place in it, plus one, is its string ID. OUT.rc holds one string table per catalog, in that
catalog's language, with every translated text under its ID; a fuzzy or empty translation is
left out, so the program falls back to the English text.
"""
import pathlib
import re
import sys

# The Windows language of each catalog, as the resource compiler names it.
LANGUAGES = {
    "zh_CN": ("LANG_CHINESE", "SUBLANG_CHINESE_SIMPLIFIED"),
}

ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def unquote(text):
    return re.sub(r'\\(.)', lambda m: ESCAPES[m.group(1)], text)


def entries(path):
    """Yields (msgid, msgstr, fuzzy) for every message of a catalog but its header."""
    msgid = msgstr = None
    fuzzy = False
    field = None
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines() + [""]:
        line = line.strip()
        if not line:
            if msgid:
                yield msgid, msgstr or "", fuzzy
            msgid = msgstr = None
            fuzzy = False
            field = None
        elif line.startswith("#,"):
            fuzzy = fuzzy or "fuzzy" in line
        elif line.startswith("#"):
            continue
        elif line.startswith("msgid "):
            field, msgid = "msgid", unquote(line[7:-1])
        elif line.startswith("msgstr "):
            field, msgstr = "msgstr", unquote(line[8:-1])
        elif line.startswith('"'):
            if field == "msgid":
                msgid += unquote(line[1:-1])
            elif field == "msgstr":
                msgstr += unquote(line[1:-1])
        else:
            sys.exit(f"{path}: cannot read: {line}")


def c_literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace(
        "\t", "\\t") + '"'


def rc_literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace(
        "\t", "\\t") + '"'


def main(out_rc, out_inc, template, *catalogs):
    english = sorted({msgid for msgid, _, _ in entries(template)}, key=lambda t: t.encode())
    ids = {text: number + 1 for number, text in enumerate(english)}
    rc = ["// Made from the gettext catalogs at build time; edit those instead.",
          "#pragma code_page(65001)", "#include <winresrc.h>"]
    for catalog in catalogs:
        language = pathlib.Path(catalog).stem
        if language not in LANGUAGES:
            sys.exit(f"{catalog}: no Windows language is known for {language}")
        rc += ["", "LANGUAGE " + ", ".join(LANGUAGES[language]), "STRINGTABLE", "BEGIN"]
        for msgid, msgstr, fuzzy in entries(catalog):
            if msgid not in ids:
                sys.exit(f"{catalog}: a text the sources no longer have: {msgid!r}")
            if msgstr and not fuzzy:
                rc.append(f"  {ids[msgid]} {rc_literal(msgstr)}")
        rc.append("END")
    pathlib.Path(out_rc).write_text("\n".join(rc) + "\n", encoding="utf-8")
    inc = ["// Made from the gettext template at build time; edit the sources instead."]
    inc += [c_literal(text) + "," for text in english]
    pathlib.Path(out_inc).write_text("\n".join(inc) + "\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
