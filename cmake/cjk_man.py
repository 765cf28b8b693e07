#!/usr/bin/env python3
"""Readies a translated manual page for groff, which neither breaks a line between two Chinese
characters nor should stretch the blanks of a line that has few.

    cjk_man.py IN.1 OUT.1

Puts groff's optional break (\\:) after every Chinese character of the text, and has the page set
ragged right.
"""
import re
import sys

WIDE = "\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60"
# Punctuation that never starts a line, and punctuation that never ends one.
CLOSING = "，。、；：？！）」』》〉’”"
OPENING = "（「『《〈‘“"
BREAK = re.compile(f"(?<=[{WIDE}])(?<![{OPENING}])(?=[^{CLOSING}])")


def main(source, target):
    lines = open(source, encoding="utf-8").read().split("\n")
    out = []
    for line in lines:
        # A request's arguments, the title among them, stay as written; its text is broken.
        if line.startswith((".TH", ".SH", ".SS")) or line.startswith("'"):
            out.append(line)
        else:
            out.append(BREAK.sub(r"\\:", line))
        # The macros set the adjustment again at each paragraph.
        if line.startswith("."):
            out.append(".na")
    open(target, "w", encoding="utf-8").write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
