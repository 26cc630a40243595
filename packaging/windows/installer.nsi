; The Windows installer of Kavrel Veltrax, built by scripts/make-installer:
;   makensis -DVERSION=1.1.0 -DPUBLISHER="..." -DSTAGE=folder -DOUTFILE=setup.exe
;            -DARCH=x86|amd64 installer.nsi
; STAGE holds what `cmake --install` puts there for Windows: the two programs,
; README.txt, LICENSE.txt and format.md.
;
; It installs for the current user only (no administrator rights) into
; %LOCALAPPDATA%\Programs\Kavrel Veltrax, adds a Start menu entry, an entry in
; Explorer's "Send to" menu that opens the window with the file, optionally
; veltrax.exe's folder on the user's PATH, and an entry in "Apps and features".
; The uninstaller removes every one of these. /S installs and uninstalls silently;
; /PATH=1 with /S puts the folder on the PATH.

Unicode true
!if "${ARCH}" == "amd64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma
; The installer's bytes depend on its inputs only: no file times are stored (the
; files get the time they are installed at).
SetDateSave off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define NAME "Kavrel Veltrax"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KavrelVeltrax"
!define ENVIRONMENT_KEY "Environment"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence, ${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\KavrelVeltrax.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "${NAME} (the window and veltrax.exe)" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}/KavrelVeltrax.exe"
  File "${STAGE}/veltrax.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/format.md"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\KavrelVeltrax.exe" "" \
                 "$INSTDIR\KavrelVeltrax.exe" 0 SW_SHOWNORMAL "" "Encode or decode a file with a password"
  ; Explorer's "Send to" starts the shortcut's program with the chosen file as its
  ; argument, which the window shows in its file field.
  CreateShortcut "$SENDTO\${NAME}.lnk" "$INSTDIR\KavrelVeltrax.exe" "" \
                 "$INSTDIR\KavrelVeltrax.exe" 0 SW_SHOWNORMAL "" "Open the file in Kavrel Veltrax"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KavrelVeltrax.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add veltrax.exe to the PATH (for cmd and PowerShell)" SecPath
  ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
  ${WordAdd} "$0" ";" "+$INSTDIR" $1
  WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$1"
  ; Remembered so that the uninstaller takes the folder off the PATH again.
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The window program, veltrax.exe, a Start menu entry and a $\"Send to$\" entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Lets you type veltrax.exe in any folder of cmd or PowerShell."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ; /PATH=1 selects the PATH entry, for silent installs.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "/PATH=" $1
  ${IfNot} ${Errors}
  ${AndIf} "$1" == "1"
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKCU "${ENVIRONMENT_KEY}" "Path"
    ${un.WordAdd} "$1" ";" "-$INSTDIR" $2
    ${If} "$2" == ""
      DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$2"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}

  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$SENDTO\${NAME}.lnk"
  Delete "$INSTDIR\KavrelVeltrax.exe"
  Delete "$INSTDIR\veltrax.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\format.md"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only an empty folder is removed: files the user put there stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
