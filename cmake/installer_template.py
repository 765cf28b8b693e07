#!/usr/bin/env python3
"""Makes the Windows installer's NSIS template from CMake's own: the installer speaks the two
languages Kestrava has texts in and asks which one when it runs with a window, every line it
shows is in that language, and Kestrava's commands before installing run before any folder is
made.

    cmake/installer_template.py CMAKE_TEMPLATE OUTPUT
"""
import re
import sys

source, output = sys.argv[1], sys.argv[2]
text = open(source, encoding="utf-8").read()


def replace_once(text, pattern, replacement, what):
    changed, count = re.subn(pattern, replacement, text, flags=re.M)
    if count != 1:
        sys.exit(f"installer_template.py: {what} is not in {source} once but {count} times")
    return changed


# English and Simplified Chinese, English first: the language where the user's is neither.
text = replace_once(
    text,
    r'^  !insertmacro MUI_LANGUAGE "English".*\n(?:  !insertmacro MUI_LANGUAGE "\w+"\n)*',
    '  !insertmacro MUI_LANGUAGE "English"\n  !insertmacro MUI_LANGUAGE "SimpChinese"\n',
    "the list of languages")
# With a window, the installer offers the choice, the user's own language chosen; silently it
# takes the user's language.
text = replace_once(text, r'^Function \.onInit\n',
                    'Function .onInit\n  !insertmacro MUI_LANGDLL_DISPLAY\n', "Function .onInit")
# Kestrava's commands before installing look at the folders before SetOutPath makes them.
text = replace_once(
    text, r'^  SetOutPath "\$INSTDIR"\n  @CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS@\n',
    '  @CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS@\n  SetOutPath "$INSTDIR"\n',
    "the commands before installing")
# Its lines on the progress page in the installer's own language, as every other line there.
text = replace_once(text, r'^    DetailPrint "Set install registry entry: \'\$1\' to \'\$0\'"\n',
                    '    DetailPrint "$(KestravaRegistryEntry)"\n', "the registry entry's detail line")
text = replace_once(text, r'^      DetailPrint "Selected environment for all users"\n', '',
                    "the all users' environment line")
text = replace_once(text, r'^      DetailPrint "Selected environment for current user only."\n', '',
                    "the current user's environment line")
open(output, "w", encoding="utf-8").write(text)
