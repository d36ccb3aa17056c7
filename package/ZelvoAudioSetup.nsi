; The Zelvo Audio setup program: lays down the package folder, writes Deployer's configuration,
; runs Deployer and registers the uninstaller. make_package.cmake builds it from the win64 and win32
; trees and passes what the builder supplied as defines:
;   VERSION, OUTFILE, WIN64_BIN, WIN32_BIN   always
;   PANEL            the control panel program, when the build has one
;   KERNEL_DRIVERS   a folder holding DriverXP\, Driver\ and DriverProj\ (the device maker's INF packages)
;   CERTMGR          a folder holding x86\CertMgr.exe and x64\CertMgr.exe
; Without KERNEL_DRIVERS the kernel-driver bits of CoInstallFlags stay clear, without CERTMGR the
; certificate bit. Deployer is a 64-bit program, so the package needs 64-bit Windows.
Unicode true
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include MUI2.nsh

!ifndef VERSION | OUTFILE | WIN64_BIN | WIN32_BIN
  !error "VERSION, OUTFILE, WIN64_BIN and WIN32_BIN must be defined"
!endif

!define PRODUCT "Zelvo Audio"
!define PUBLISHER "Zelvo Audio"
!define CONFIG_KEY "SOFTWARE\Zelvo\Zelvo Audio"
!define MAKER_KEY "SOFTWARE\Zelvo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvo Audio"
!define ASIO_KEY "SOFTWARE\ASIO\Zelvo Audio"
!define SETTINGS_KEY "Software\ASIO\Zelvo Audio"
; One file name for both drivers: the 32-bit one in the package folder, the 64-bit one in x64\.
!define DLL_NAME "ZelvoAudioASIO.dll"
!define PANEL_NAME "ZelvoAudioACPLUI.exe"
!define PANEL_TITLE "Zelvo Audio Audio Control Panel"
!define AUTORUN_NAME "ZelvoAudioACPLUI"
; How long the registration tools, which Deployer does not wait for, may take.
!define REGISTRATION_WAIT_S 60
!define MOVEFILE_DELAY_UNTIL_REBOOT 4

; CoInstallFlags bits.
!define FLAG_CERT 0x01
!define FLAG_DRIVERS 0x02
!define FLAG_ASIO_DLL 0x04
!define FLAG_AUTORUN 0x08
!define FLAG_PANEL 0x10
!define FLAG_RESTART 0x20

!define /math FLAGS 0 | ${FLAG_ASIO_DLL}
!ifdef PANEL
  !define /redef /math FLAGS ${FLAGS} | ${FLAG_AUTORUN}
  !define /redef /math FLAGS ${FLAGS} | ${FLAG_PANEL}
!endif
!ifdef KERNEL_DRIVERS
  !define /redef /math FLAGS ${FLAGS} | ${FLAG_DRIVERS}
!endif
!ifdef CERTMGR
  !define /redef /math FLAGS ${FLAGS} | ${FLAG_CERT}
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
!define DEFAULT_FOLDER "$PROGRAMFILES64\Zelvo\Zelvo Audio"
InstallDir "${DEFAULT_FOLDER}"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var flags
Var earlierClsid64
Var earlierClsid32
Var createdFolder

; The outermost folder of $INSTDIR that does not exist yet, into $createdFolder ("" when $INSTDIR
; exists): the uninstaller removes the folders Setup created up to it, when they are empty.
Function FindCreatedFolder
  StrCpy $createdFolder ""
  StrCpy $0 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$0\*.*"
    ${OrIf} $0 == ""
      ${Break}
    ${EndIf}
    StrCpy $createdFolder $0
    ${GetParent} $0 $0
  ${Loop}
FunctionEnd

; Ends a running control panel, so that its file can be replaced or removed.
!macro CloseControlPanel
  FindWindow $0 "" "${PANEL_TITLE}"
  ${If} $0 <> 0
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 1000
  ${EndIf}
!macroend

; Pushes the class ID of a driver's ASIO list entry in one registry view (empty when missing).
!macro ReadAsioClsid view out
  SetRegView ${view}
  ReadRegStr ${out} HKLM "${ASIO_KEY}" "CLSID"
  SetRegView 64
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  ; An earlier installation's folder is kept, unless the command line named another (/D=, which
  ; Setup has already put into $INSTDIR).
  ReadRegStr $0 HKLM "${CONFIG_KEY}" "InstallPath"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "${DEFAULT_FOLDER}"
    StrCpy $INSTDIR $0 -1
  ${EndIf}
FunctionEnd

; Tells the user that the installation failed and why, and ends Setup with status 2.
Function FailInstallation
  Pop $1
  MessageBox MB_ICONSTOP "The installation of ${PRODUCT} failed:$\r$\n$1$\r$\n$\r$\nThe files stay in $INSTDIR; its Uninstall.exe removes them." /SD IDOK
  SetErrorLevel 2
  Abort "Installation failed: $1"
FunctionEnd

; The meaning of Deployer's exit status $0.
Function DeployerFailure
  ${Switch} $0
    ${Case} 2
      Push "Deployer could not read its configuration (administrator rights are needed)."
      ${Break}
    ${Case} 3
      Push "Deployer could not recognise this Windows version."
      ${Break}
    ${Case} 4
      Push "Deployer's command line is too long."
      ${Break}
    ${Case} 5
      Push "The package certificate could not be trusted."
      ${Break}
    ${Case} 6
      Push "The device's kernel drivers could not be installed."
      ${Break}
    ${Case} 7
      Push "The ASIO drivers could not be registered."
      ${Break}
    ${Case} 8
      Push "The control panel could not be set to start at logon."
      ${Break}
    ${Case} 9
      Push "Temporary files could not be removed."
      ${Break}
    ${Default}
      Push "Deployer ended with status $0."
  ${EndSwitch}
FunctionEnd

Section "Zelvo Audio"
  SetRegView 64
  !insertmacro CloseControlPanel
  Call FindCreatedFolder

  SetOutPath "$INSTDIR"
  File "/oname=${DLL_NAME}" "${WIN32_BIN}/ZelvoAudioASIO.dll"
  File "${WIN64_BIN}/Deployer.exe"
  !ifdef PANEL
    File "/oname=${PANEL_NAME}" "${PANEL}"
  !endif
  !ifdef KERNEL_DRIVERS
    File /r "${KERNEL_DRIVERS}/*"
  !endif
  !ifdef CERTMGR
    SetOutPath "$INSTDIR\CertMgr\x86"
    File "${CERTMGR}/x86/CertMgr.exe"
    SetOutPath "$INSTDIR\CertMgr\x64"
    File "${CERTMGR}/x64/CertMgr.exe"
  !endif
  SetOutPath "$INSTDIR\x64"
  File "/oname=${DLL_NAME}" "${WIN64_BIN}/ZelvoAudioASIOW.dll"
  SetOutPath "$INSTDIR"

  ; The uninstaller first: whatever happens below, what was laid down can be removed.
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $createdFolder != ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedFolder" "$createdFolder"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Deployer's configuration, in the 64-bit view. The restart question only matters for kernel
  ; drivers, and is never asked in a silent installation.
  StrCpy $flags ${FLAGS}
  !ifdef KERNEL_DRIVERS
    ${IfNot} ${Silent}
      IntOp $flags $flags | ${FLAG_RESTART}
    ${EndIf}
  !endif
  WriteRegStr HKLM "${CONFIG_KEY}" "InstallPath" "$INSTDIR\"
  WriteRegDWORD HKLM "${CONFIG_KEY}" "CoInstallFlags" $flags
  WriteRegStr HKLM "${CONFIG_KEY}" "AsioWDllFileName" "${DLL_NAME}"
  WriteRegStr HKLM "${CONFIG_KEY}" "AcplExecFileName" "${PANEL_NAME}"
  WriteRegStr HKLM "${CONFIG_KEY}" "AutoRunRegKeyName" "${AUTORUN_NAME}"
  DeleteRegValue HKLM "${CONFIG_KEY}" "CoInstallStatus"
  !ifdef PANEL
    ; The drivers start the control panel from this folder (for the installing user).
    WriteRegStr HKCU "${SETTINGS_KEY}" "ASIOCPL" "$INSTDIR\"
  !endif

  !insertmacro ReadAsioClsid 64 $earlierClsid64
  !insertmacro ReadAsioClsid 32 $earlierClsid32
  DetailPrint "Running Deployer"
  ClearErrors
  ExecWait '"$INSTDIR\Deployer.exe"' $0
  ${If} ${Errors}
    Push "Deployer.exe could not be started."
    Call FailInstallation
  ${EndIf}
  ReadRegDWORD $1 HKLM "${CONFIG_KEY}" "CoInstallStatus"
  ${If} $0 <> 0
    Call DeployerFailure
    Call FailInstallation
  ${EndIf}
  ${If} $1 <> 80
    Push "Deployer did not complete its pass."
    Call FailInstallation
  ${EndIf}

  ; The registration tools run on their own: each driver's new entry must appear in its view.
  DetailPrint "Waiting for the ASIO driver registrations"
  StrCpy $2 0
  ${Do}
    !insertmacro ReadAsioClsid 64 $3
    !insertmacro ReadAsioClsid 32 $4
    ${If} $3 != ""
    ${AndIf} $3 != $earlierClsid64
    ${AndIf} $4 != ""
    ${AndIf} $4 != $earlierClsid32
      ${Break}
    ${EndIf}
    ${If} $2 >= ${REGISTRATION_WAIT_S}
      Push "The ASIO drivers were not registered within ${REGISTRATION_WAIT_S} seconds."
      Call FailInstallation
    ${EndIf}
    Sleep 1000
    IntOp $2 $2 + 1
  ${Loop}
  DetailPrint "${PRODUCT} is installed in $INSTDIR"
SectionEnd

Section "Uninstall"
  SetRegView 64
  !insertmacro CloseControlPanel

  ; Deployer takes back what it set up, with its configuration still in place.
  ${If} ${FileExists} "$INSTDIR\Deployer.exe"
    DetailPrint "Running Deployer /U"
    ExecWait '"$INSTDIR\Deployer.exe" /U' $0
    DetailPrint "Deployer ended with status $0"
    ; The unregistrations run on their own and need the DLLs: wait for both entries to go.
    StrCpy $2 0
    ${Do}
      !insertmacro ReadAsioClsid 64 $3
      !insertmacro ReadAsioClsid 32 $4
      ${If} $3 == ""
      ${AndIf} $4 == ""
        ${Break}
      ${EndIf}
      ${If} $2 >= ${REGISTRATION_WAIT_S}
        DetailPrint "The ASIO driver entries are still registered"
        ${Break}
      ${EndIf}
      Sleep 1000
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}

  Delete /REBOOTOK "$INSTDIR\${DLL_NAME}"
  Delete /REBOOTOK "$INSTDIR\x64\${DLL_NAME}"
  Delete /REBOOTOK "$INSTDIR\${PANEL_NAME}"
  Delete "$INSTDIR\Deployer.exe"
  Delete "$INSTDIR\CertMgr\x86\CertMgr.exe"
  Delete "$INSTDIR\CertMgr\x64\CertMgr.exe"
  RMDir "$INSTDIR\CertMgr\x86"
  RMDir "$INSTDIR\CertMgr\x64"
  RMDir "$INSTDIR\CertMgr"
  !ifdef KERNEL_DRIVERS
    RMDir /r "$INSTDIR\DriverXP"
    RMDir /r "$INSTDIR\Driver"
    RMDir /r "$INSTDIR\DriverProj"
  !endif
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"
  ; The folders Setup created above the package folder go too, when nothing else is in them (at
  ; the next start when the package folder has to wait for it).
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "CreatedFolder"
  StrLen $2 $1
  StrCpy $3 $INSTDIR $2
  ${If} $1 != ""
  ${AndIf} $3 == $1
    StrCpy $0 $INSTDIR
    ${DoUntil} $0 == $1
      ${GetParent} $0 $0
      ${If} $0 == ""
        ${Break}
      ${EndIf}
      RMDir /REBOOTOK $0
    ${Loop}
  ${EndIf}

  DeleteRegKey HKLM "${CONFIG_KEY}"
  DeleteRegKey /ifempty HKLM "${MAKER_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${SETTINGS_KEY}" "ASIOCPL"
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\ASIO"
  SetRegView 32
  DeleteRegKey /ifempty HKLM "SOFTWARE\ASIO"
  SetRegView 64
  DeleteRegKey /ifempty HKLM "SOFTWARE\ASIO"

  ; This uninstaller runs from a copy in the temporary folder, which it cannot delete while it runs:
  ; Windows removes the copy and its folder at the next start.
  System::Call 'kernel32::MoveFileExW(w "$EXEPATH", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
  System::Call 'kernel32::MoveFileExW(w "$EXEDIR", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'

  IfRebootFlag 0 +2
    MessageBox MB_ICONINFORMATION "Some files were in use; they are removed when Windows restarts next." /SD IDOK
SectionEnd
