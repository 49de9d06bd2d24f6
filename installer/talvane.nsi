; Setup program of the Talvane Mono support programs: the settings program,
; the delayed launcher, the handset library and the OpenSSL DLLs that ship
; beside them, installed into the program folder the recorder shares.
;
; Built by the build (cmake/setup.cmake) once per target:
;   makensis -DARCH=win32|win64 -DDIST=<folder of the programs> -DOUTFILE=<setup.exe>
;            -DVERSION_NSH=<talvane_version.nsh> -DICON=<talvane.ico> [-DSIGN=<tools/sign.sh>]
; The 32-bit setup is the one users get; the 64-bit one packages the twins so
; that the tests can run it under wine64.
;
; What it installs is exactly what it removes again: the uninstaller deletes
; these files, its shortcut and its Add/Remove Programs entry, and nothing
; else, but for the "TALVANE" Run value when it starts this folder's
; atrasador.exe (see RemoveRunValue). The recorder's files in the same folder,
; the settings key HKLM "Software\Sonvara\config", the "vigia" Run value and
; the telephones database stay where they are.

Unicode true

!ifndef ARCH | DIST | OUTFILE | VERSION_NSH | ICON
  !error "define ARCH (win32 or win64), DIST, OUTFILE, VERSION_NSH and ICON"
!endif
; COMPANY, PRODUCT, COPYRIGHT, VERSION, VERSION_MAJOR and VERSION_MINOR.
!include /CHARSET=UTF8 "${VERSION_NSH}"

!if "${ARCH}" == "win64"
  Target amd64-unicode
  !define LIBCRYPTO "libcrypto-3-x64.dll"
  !define LIBSSL "libssl-3-x64.dll"
  !define PROGRAMS_ROOT "$PROGRAMFILES64"
!else if "${ARCH}" == "win32"
  Target x86-unicode
  !define LIBCRYPTO "libcrypto-3.dll"
  !define LIBSSL "libssl-3.dll"
  !define PROGRAMS_ROOT "$PROGRAMFILES"
!else
  !error "ARCH must be win32 or win64"
!endif

!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TalvaneMono"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
; Titled as the settings window is.
!define SETTINGS_SHORTCUT "${MENU_FOLDER}\Configurações.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; With a signing command (the build's, when it has a certificate), the
; setup program is signed once written, and the uninstaller before it is
; packed into it, so that the uninstaller an installation writes is signed.
!ifdef SIGN
  !finalize '"${SIGN}" "%1"'
  !uninstfinalize '"${SIGN}" "%1"'
!endif
InstallDir "${PROGRAMS_ROOT}\Talvane"
; A second installation goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; The setup program's manifest asks for an administrator and names the
; Windows versions it knows (7 to 11), so Windows neither virtualises it nor
; runs it in a compatibility mode.
RequestExecutionLevel admin
ManifestSupportedOS all
SetCompressor /SOLID lzma
BrandingText "${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "Escolha a pasta do ${PRODUCT}. Se o gravador já estiver instalado, escolha a pasta dele: os programas precisam ficar juntos, e os arquivos do gravador são mantidos."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The setup program's own version resource.
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "InternalName" "talvane-setup.exe"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "OriginalFilename" "talvane-setup.exe"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"

; The installed files, named once for both directions.
!macro ForEachProgramFile Action
  !insertmacro ${Action} "configurador.exe"
  !insertmacro ${Action} "atrasador.exe"
  !insertmacro ${Action} "usbfone.dll"
  !insertmacro ${Action} "${LIBCRYPTO}"
  !insertmacro ${Action} "${LIBSSL}"
!macroend
!macro InstallFile Name
  File "${DIST}/${Name}"
!macroend
!macro RemoveFile Name
  Delete "$INSTDIR\${Name}"
!macroend

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Programas" ProgramFiles
  SetOutPath "$INSTDIR"
  !insertmacro ForEachProgramFile InstallFile
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${SETTINGS_SHORTCUT}" "$INSTDIR\configurador.exe" "" \
                 "$INSTDIR\configurador.exe" 0 SW_SHOWNORMAL "" "Configurações do ${PRODUCT}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\configurador.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${ProgramFiles} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The "TALVANE" Run value starts this folder's atrasador.exe at log-on; once
; that program is gone the value would name nothing. It goes from the
; machine's and the user's Run keys, in both registry views, but only where
; it names this folder's program (in any spelling of the path, quoted or
; not): another installation's value stays, and so does "vigia".
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!macro RemoveRunValue Root
  ReadRegStr $0 ${Root} "${RUN_KEY}" "TALVANE"
  ${If} $0 != ""
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
    ${EndIf}
    GetFullPathName /SHORT $1 $0
    ${If} $0 == "$INSTDIR\atrasador.exe"
    ${OrIf} $1 == $2
      DeleteRegValue ${Root} "${RUN_KEY}" "TALVANE"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  ; While atrasador.exe is still there to give its short path.
  GetFullPathName /SHORT $2 "$INSTDIR\atrasador.exe"
  ${If} $2 == ""
    StrCpy $2 "?"
  ${EndIf}
  SetRegView 32
  !insertmacro RemoveRunValue HKLM
  !insertmacro RemoveRunValue HKCU
  SetRegView 64
  !insertmacro RemoveRunValue HKLM
  !insertmacro RemoveRunValue HKCU
  SetRegView default

  !insertmacro ForEachProgramFile RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when nothing else is left: the recorder, the line monitor and the
  ; database live in the same folder.
  RMDir "$INSTDIR"

  Delete "${SETTINGS_SHORTCUT}"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
