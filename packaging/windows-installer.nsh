; Kestrava's own parts of the Windows installer, included into CPack's NSIS script.

!include "FileFunc.nsh"

; One file holds both the installer and the uninstaller it writes, so its description is true of
; both.
VIProductVersion "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Kestrava"
VIAddVersionKey /LANG=1033 "CompanyName" "Kestrava"
VIAddVersionKey /LANG=1033 "FileDescription" "Kestrava setup: installs and removes Kestrava"
VIAddVersionKey /LANG=1033 "FileVersion" "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductVersion" "${KESTRAVA_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${KESTRAVA_COPYRIGHT}"
VIAddVersionKey /LANG=2052 "ProductName" "Kestrava"
VIAddVersionKey /LANG=2052 "CompanyName" "Kestrava"
VIAddVersionKey /LANG=2052 "FileDescription" "Kestrava 安装与卸载程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${KESTRAVA_VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductVersion" "${KESTRAVA_VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Copyright (C) ${KESTRAVA_COPYRIGHT}"

; The installer's own words, in English (1033) and Simplified Chinese (2052), chosen with the
; language the installer speaks.
LangString KestravaAskPath 1033 "Add the Kestrava folder to PATH, so that scripts can run kestrava-print by name?"
LangString KestravaAskPath 2052 "把 Kestrava 文件夹加入 PATH，让脚本可以直接用名称运行 kestrava-print 吗？"

!define KESTRAVA_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava"

; The topmost folder of the installation folder's that this installation made, so that removing
; Kestrava removes it too once it is empty; empty when every folder above was there before.
Var KestravaMadeFolder

; Removes the folders above $R8 up to and including the made folder $R9, each only if it is
; empty; nothing when $R9 is empty or not above $R8.
!macro KestravaRemoveMadeFolders prefix
Function ${prefix}KestravaRemoveMadeFolders
  StrCmp $R9 "" done
  StrLen $R7 $R9
  StrCpy $R6 $R8
  up:
    ${GetParent} $R6 $R6
    StrCpy $R5 $R6 $R7
    StrCmp $R5 $R9 0 done
    RMDir $R6
    StrCmp $R6 $R9 done up
  done:
FunctionEnd
!macroend
!insertmacro KestravaRemoveMadeFolders ""
!insertmacro KestravaRemoveMadeFolders "un."

; Before anything is made: an earlier Kestrava in another folder is removed first, so that one
; Kestrava is installed and registered, however it was installed before; into the same folder a
; new one is installed over the old. Then notes which folders this installation makes.
Function KestravaBeforeInstall
  ReadRegStr $R0 SHCTX "${KESTRAVA_UNINSTALL_KEY}" "UninstallString"
  ReadRegStr $R3 SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaMadeFolder"
  StrCpy $KestravaMadeFolder ""
  StrCmp $R0 "" look
  ; The uninstaller's path, without the quotes it is registered in.
  StrCpy $R1 $R0 1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 "" 1
  StrCpy $R1 $R0 1 -1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 -1
  ${GetParent} $R0 $R2
  ; StrCmp ignores case, as Windows' folder names do.
  StrCmp $R2 $INSTDIR 0 elsewhere
    StrCpy $KestravaMadeFolder $R3
    Goto look
  elsewhere:
  IfFileExists $R0 0 look
    ; Run where it is, so that it is done before this goes on.
    ExecWait '"$R0" /S _?=$R2'
    Delete $R0
    RMDir $R2
    StrCpy $R8 $R2
    StrCpy $R9 $R3
    Call KestravaRemoveMadeFolders
  look:
  StrCmp $KestravaMadeFolder "" 0 done
  StrCpy $R4 $INSTDIR
  missing:
    IfFileExists "$R4\*.*" done
    StrCpy $KestravaMadeFolder $R4
    ${GetParent} $R4 $R4
    StrCmp $R4 "" done missing
  done:
FunctionEnd

; Keeps the made folder with the uninstaller's entry.
Function KestravaRecordMadeFolder
  StrCmp $KestravaMadeFolder "" done
    WriteRegStr SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaMadeFolder" "$KestravaMadeFolder"
  done:
FunctionEnd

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

; Reads the made folder while the uninstaller's entry is still there.
Function un.KestravaReadMadeFolder
  ReadRegStr $KestravaMadeFolder SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaMadeFolder"
FunctionEnd

; The installer writes its folder under the vendor's key; once that is gone, so is the vendor's.
; The folders above the installation that it made go too, once empty.
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX "Software\Kestrava"
  StrCpy $R8 $INSTDIR
  StrCpy $R9 $KestravaMadeFolder
  Call un.KestravaRemoveMadeFolders
FunctionEnd
