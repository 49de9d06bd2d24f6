; Setup program of the Talvane Mono support programs: the settings program,
; the delayed launcher, the handset library and the OpenSSL DLLs that ship
; beside them, installed into the program folder the recorder shares.
;
; Built by the build (cmake/setup.cmake) once per target:
;   makensis -DARCH=win32|win64 -DDIST=<folder of the programs> -DOUTFILE=<setup.exe>
; The 32-bit setup is the one users get; the 64-bit one packages the twins so
; that the tests can run it under wine64.
;
; What it installs is exactly what it removes again: the uninstaller deletes
; these files, its shortcut and its Add/Remove Programs entry, and nothing
; else. The recorder's files in the same folder, the settings key
; HKLM "Software\Sonvara\config", the Run values and the telephones database
; stay where they are.

Unicode true

!ifndef ARCH | DIST | OUTFILE
  !error "define ARCH (win32 or win64), DIST and OUTFILE"
!endif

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

!define PRODUCT "Talvane Mono"
!define PUBLISHER "Sonvara"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TalvaneMono"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
; Titled as the settings window is.
!define SETTINGS_SHORTCUT "${MENU_FOLDER}\Configurações.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS_ROOT}\Talvane"
; A second installation goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"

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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\configurador.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${ProgramFiles} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro ForEachProgramFile RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when nothing else is left: the recorder, the line monitor and the
  ; database live in the same folder.
  RMDir "$INSTDIR"

  Delete "${SETTINGS_SHORTCUT}"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
