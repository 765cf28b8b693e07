; Kestrava's own parts of the Windows installer, included into CPack's NSIS script.

!include "FileFunc.nsh"

VIProductVersion "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Kestrava"
VIAddVersionKey /LANG=1033 "CompanyName" "Kestrava"
VIAddVersionKey /LANG=1033 "FileDescription" "Kestrava installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductVersion" "${KESTRAVA_VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "Kestrava"
VIAddVersionKey /LANG=2052 "CompanyName" "Kestrava"
VIAddVersionKey /LANG=2052 "FileDescription" "Kestrava 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductVersion" "${KESTRAVA_VERSION}"

; The installer's own words, in English (1033) and Simplified Chinese (2052), chosen with the
; language the installer speaks.
LangString KestravaAskPath 1033 "Add the Kestrava folder to PATH, so that scripts can run kestrava-print by name?"
LangString KestravaAskPath 2052 "把 Kestrava 文件夹加入 PATH，让脚本可以直接用名称运行 kestrava-print 吗？"

!define KESTRAVA_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava"

; Puts the program folder on every user's PATH, so that a script can call kestrava-print by
; name: asked in an interactive install, and in a silent one only with the switch /ADDTOPATH.
Function KestravaOfferPath
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  IfErrors 0 add
  IfSilent done
  MessageBox MB_YESNO|MB_DEFBUTTON2 "$(KestravaAskPath)" IDNO done
  add:
    StrCpy $ADD_TO_PATH_ALL_USERS "1"
    Push "$INSTDIR"
    Call AddToPath
    WriteRegStr SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaOnPath" "1"
  done:
FunctionEnd

; Takes the folder off PATH again, if the installer put it there.
Function un.KestravaTakePathBack
  ReadRegStr $R0 SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaOnPath"
  StrCmp $R0 "1" 0 done
    StrCpy $ADD_TO_PATH_ALL_USERS "1"
    Push "$INSTDIR"
    Call un.RemoveFromPath
  done:
FunctionEnd

; The installer writes its folder under the vendor's key; once that is gone, so is the vendor's.
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX "Software\Kestrava"
FunctionEnd
