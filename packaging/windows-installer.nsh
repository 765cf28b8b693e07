; Kestrava's own parts of the Windows installer, included into CPack's NSIS script.

!include "FileFunc.nsh"

; The version information, one block with an English and a Chinese table, as the programs carry
; it (packaging/installer_version.rc): the installer and the uninstaller it writes both get it.
PEAddResource "${KESTRAVA_VERSION_RESOURCE}" "#16" "#1" 1033

; The installer's own words, in English (1033) and Simplified Chinese (2052), chosen with the
; language the installer speaks.
LangString KestravaAskPath 1033 "Add the Kestrava folder to PATH, so that scripts can run kestrava-print by name?"
LangString KestravaAskPath 2052 "把 Kestrava 文件夹加入 PATH，让脚本可以直接用名称运行 kestrava-print 吗？"
LangString KestravaInUse 1033 "$R0 is running. Close every Kestrava program, then retry."
LangString KestravaInUse 2052 "$R0 正在运行。请关闭所有 Kestrava 程序，然后重试。"
LangString KestravaCannotUse 1033 "The folder $R0 cannot be used; nothing was installed."
LangString KestravaCannotUse 2052 "无法使用文件夹 $R0；没有安装任何内容。"
LangString KestravaOldStays 1033 "The Kestrava in $R2 could not be removed; nothing was installed."
LangString KestravaOldStays 2052 "无法删除 $R2 中的 Kestrava；没有安装任何内容。"
LangString KestravaRemovingMsi 1033 "Removing the Kestrava that its Windows Installer package put in $KestravaMsiFolder"
LangString KestravaRemovingMsi 2052 "正在删除由 Windows Installer 安装包安装在 $KestravaMsiFolder 中的 Kestrava"
LangString KestravaRegistryEntry 1033 "Registered: $1"
LangString KestravaRegistryEntry 2052 "已登记: $1"
; The language dialog speaks the user's language too, which it offers first.
LangString KestravaLanguageTitle 1033 "Installer Language"
LangString KestravaLanguageTitle 2052 "安装程序语言"
LangString KestravaLanguageInfo 1033 "Please select a language."
LangString KestravaLanguageInfo 2052 "请选择一种语言。"
!define MUI_LANGDLL_WINDOWTITLE "$(KestravaLanguageTitle)"
!define MUI_LANGDLL_INFO "$(KestravaLanguageInfo)"

; The line at the foot of every page names Kestrava rather than the tool that made the installer.
BrandingText "Kestrava ${KESTRAVA_VERSION}"

; A file that cannot be written stops the installation rather than being skipped: success is
; never reported over a program left as it was.
AllowSkipFiles off

!define KESTRAVA_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava"

; The topmost folder of the installation folder's that this installation made, so that removing
; Kestrava removes it too once it is empty; empty when every folder above was there before.
Var KestravaMadeFolder

; The Kestrava that its Windows Installer package installed, if any: its product code, and the
; folder it was installed in, as the package keeps it (cmake/make_wxs.py).
Var KestravaMsiProduct
Var KestravaMsiFolder

; Finds the Kestrava that the MSI installed, by the upgrade code every version of it carries.
Function KestravaFindMsi
  StrCpy $KestravaMsiFolder ""
  StrCpy $KestravaMsiProduct ""
  System::Call 'msi::MsiEnumRelatedProductsW(w "${KESTRAVA_MSI_UPGRADE_CODE}", i 0, i 0, w .R6) i .R5'
  StrCmp $R5 0 0 done
  StrCpy $KestravaMsiProduct $R6
  ReadRegStr $KestravaMsiFolder HKLM "${KESTRAVA_MSI_KEY}" "InstallDir"
  ; Windows Installer keeps the folder with a closing backslash.
  StrCpy $R5 $KestravaMsiFolder 1 -1
  StrCmp $R5 "\" 0 +2
    StrCpy $KestravaMsiFolder $KestravaMsiFolder -1
  done:
FunctionEnd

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

; Sets $R0 to the file $R7 when a running program holds it, so that it can be neither replaced
; nor removed; Windows keeps a running program's file from being opened for writing.
!macro KestravaHeldFunction prefix
Function ${prefix}KestravaHeld
  IfFileExists $R7 0 done
  ClearErrors
  FileOpen $R6 $R7 a
  IfErrors 0 close
    StrCpy $R0 $R7
    Return
  close:
  FileClose $R6
  done:
FunctionEnd

; Waits, as the user asks, until no program of the folder $R1 is running; silently, or when the
; user cancels, ends the run with status 2 before anything is changed.
Function ${prefix}KestravaAwaitPrograms
  again:
    StrCpy $R0 ""
    StrCpy $R7 "$R1\kestrava.exe"
    Call ${prefix}KestravaHeld
    StrCpy $R7 "$R1\kestrava-print.exe"
    Call ${prefix}KestravaHeld
    StrCpy $R7 "$R1\kestrava-preview.exe"
    Call ${prefix}KestravaHeld
    StrCmp $R0 "" done
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(KestravaInUse)" /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Abort "$(KestravaInUse)"
  done:
FunctionEnd
!macroend
!insertmacro KestravaHeldFunction ""
!insertmacro KestravaHeldFunction "un."

; Ends the run with status 2 when the folder asked for with /D= is not the one NSIS took: it puts
; its default in place of a folder it finds unusable (a drive that does not exist, a file on the
; way), and silently that would install elsewhere than asked. NSIS cuts /D= from $CMDLINE, so the
; process's own command line is read.
Function KestravaCheckAskedFolder
  System::Call 'kernel32::GetCommandLineW() t .R5'
  StrLen $R6 $R5
  StrCpy $R7 0
  find:
    IntCmp $R7 $R6 done 0 done
    StrCpy $R0 $R5 4 $R7
    StrCmp $R0 " /D=" found
    IntOp $R7 $R7 + 1
    Goto find
  found:
    IntOp $R7 $R7 + 4
    StrCpy $R0 $R5 "" $R7
    ; NSIS takes the folder without a closing backslash.
    StrCpy $R6 $R0 1 -1
    StrCmp $R6 "\" 0 +2
      StrCpy $R0 $R0 -1
    StrCmp $R0 $INSTDIR done
    SetErrorLevel 2
    Abort "$(KestravaCannotUse)"
  done:
FunctionEnd

; Before anything is changed: the folder asked for is the one used, and no Kestrava program
; there, in an earlier installation's folder or in the MSI's is running. Then the installation's
; folder is made, noting which folders it makes; Kestrava installed by the MSI is removed through
; Windows Installer, and an earlier Kestrava in another folder by its uninstaller, so that one
; Kestrava is installed and registered, however it was installed before; into the same folder a
; new one is installed over the old. Whatever fails ends the run with status 2 and leaves the
; earlier installation as it was.
Function KestravaBeforeInstall
  Call KestravaCheckAskedFolder
  ReadRegStr $R0 SHCTX "${KESTRAVA_UNINSTALL_KEY}" "UninstallString"
  ReadRegStr $R3 SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaMadeFolder"
  StrCpy $KestravaMadeFolder ""
  StrCpy $R2 ""
  StrCmp $R0 "" programs
  ; The uninstaller's path, without the quotes it is registered in.
  StrCpy $R1 $R0 1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 "" 1
  StrCpy $R1 $R0 1 -1
  StrCmp $R1 '"' 0 +2
    StrCpy $R0 $R0 -1
  ${GetParent} $R0 $R2
  ; StrCmp ignores case, as Windows' folder names do.
  StrCmp $R2 $INSTDIR 0 programs
    StrCpy $KestravaMadeFolder $R3
    StrCpy $R2 ""
  programs:
  Push $R0
  StrCpy $R1 $INSTDIR
  Call KestravaAwaitPrograms
  StrCmp $R2 "" made
    StrCpy $R1 $R2
    Call KestravaAwaitPrograms
  made:
  Call KestravaFindMsi
  StrCmp $KestravaMsiFolder "" msi_checked
    StrCpy $R1 $KestravaMsiFolder
    Call KestravaAwaitPrograms
  msi_checked:
  Pop $R0
  StrCmp $KestravaMadeFolder "" 0 make
  StrCpy $R4 $INSTDIR
  missing:
    IfFileExists "$R4\*.*" make
    StrCpy $KestravaMadeFolder $R4
    ${GetParent} $R4 $R4
    StrCmp $R4 "" make missing
  make:
  ClearErrors
  CreateDirectory $INSTDIR
  IfErrors 0 elsewhere
    ; The folders it made on the way go again.
    StrCpy $R8 "$INSTDIR\."
    StrCpy $R9 $KestravaMadeFolder
    Call KestravaRemoveMadeFolders
    StrCpy $R0 $INSTDIR
    SetErrorLevel 2
    Abort "$(KestravaCannotUse)"
  elsewhere:
  StrCmp $KestravaMsiProduct "" msi_removed
    DetailPrint "$(KestravaRemovingMsi)"
    ClearErrors
    ExecWait '"$SYSDIR\msiexec.exe" /x $KestravaMsiProduct /qn /norestart' $R5
    IfErrors +2
    StrCmp $R5 0 msi_removed
    StrCpy $R2 $KestravaMsiFolder
    Goto removal_failed
  msi_removed:
  StrCmp $R2 "" done
  IfFileExists $R0 0 done
    ; Run where it is, so that it is done before this goes on.
    ClearErrors
    ExecWait '"$R0" /S _?=$R2' $R5
    IfErrors removal_failed
    StrCmp $R5 0 0 removal_failed
    Delete $R0
    RMDir $R2
    StrCpy $R8 $R2
    StrCpy $R9 $R3
    Call KestravaRemoveMadeFolders
    Goto done
  removal_failed:
    RMDir $INSTDIR
    StrCpy $R8 $INSTDIR
    StrCpy $R9 $KestravaMadeFolder
    Call KestravaRemoveMadeFolders
    SetErrorLevel 2
    Abort "$(KestravaOldStays)"
  done:
FunctionEnd

; Completes the entry in Settings > Apps as Windows' own installers write it, with the made folder
; for the uninstaller. The quiet uninstall command waits until Kestrava is gone and ends with the
; uninstaller's status: NSIS's own way hands over to a copy in the temporary folder and returns at
; once. The uninstaller runs where it is (_?=), which leaves its own file, still running, to the
; command: once it has ended well, the command removes it, the folder and the folders above it
; that the installation made, each once empty.
Function KestravaRegister
  StrCmp $KestravaMadeFolder "" +2
    WriteRegStr SHCTX "${KESTRAVA_UNINSTALL_KEY}" "KestravaMadeFolder" "$KestravaMadeFolder"
  WriteRegStr SHCTX "${KESTRAVA_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD SHCTX "${KESTRAVA_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${KESTRAVA_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  IntFmt $R0 "0x%08X" $R0
  WriteRegDWORD SHCTX "${KESTRAVA_UNINSTALL_KEY}" "EstimatedSize" "$R0"
  StrCpy $R1 'rmdir "$INSTDIR"'
  StrCpy $R2 $INSTDIR
  StrLen $R3 $KestravaMadeFolder
  StrCmp $KestravaMadeFolder "" quiet
  parents:
    StrCmp $R2 $KestravaMadeFolder quiet
    ${GetParent} $R2 $R2
    StrCpy $R4 $R2 $R3
    StrCmp $R4 $KestravaMadeFolder 0 quiet
    StrCpy $R1 '$R1 2>nul & rmdir "$R2"'
    Goto parents
  quiet:
  ; With /s the command processor takes the command between the outer quotes as it stands; "if
  ; not errorlevel 1" rather than "&&", which some command processors take for success whatever a
  ; windowed program ended with.
  WriteRegStr SHCTX "${KESTRAVA_UNINSTALL_KEY}" "QuietUninstallString" \
    '"$SYSDIR\cmd.exe" /d /s /c ""$INSTDIR\Uninstall.exe" /S _?=$INSTDIR& if not errorlevel 1 (del /f /q "$INSTDIR\Uninstall.exe" & $R1 2>nul & exit /b 0)"'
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

; Before anything is removed: no Kestrava program is running, or nothing is removed at all.
Function un.KestravaBeforeUninstall
  StrCpy $R1 $INSTDIR
  Call un.KestravaAwaitPrograms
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
