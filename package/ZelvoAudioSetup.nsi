; The Zelvo Audio setup program: lays down the package folder, writes Deployer's configuration,
; runs Deployer and registers the uninstaller. make_package.cmake builds it from the win64 and win32
; trees and passes what the builder supplied as defines:
;   VERSION, OUTFILE, STAGE   always; STAGE is the folder of our programs, stripped, laid out as in
;                             the package folder (Deployer.exe, ZelvoAudioASIO.dll, x64\...)
;   PANEL            the stage holds the control panel program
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
!include WordFunc.nsh

!ifndef VERSION | OUTFILE | STAGE
  !error "VERSION, OUTFILE and STAGE must be defined"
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
; The control panel's Start menu entry, for every user.
!define SHORTCUT_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define SHORTCUT "${SHORTCUT_FOLDER}\${PRODUCT} Control Panel.lnk"
!define AUTORUN_NAME "ZelvoAudioACPLUI"
; How long the registration tools, which Deployer does not wait for, may take.
!define REGISTRATION_WAIT_S 60
!define MOVEFILE_DELAY_UNTIL_REBOOT 4
; The control panel's exit request (a registered window message) and how long its end may take.
!define PANEL_EXIT_MESSAGE "ZelvoAudioACPLUI.Exit"
!define PANEL_EXIT_WAIT_MS 10000
!define SYNCHRONIZE 0x00100000
!define WAIT_OBJECT_0 0
!define GENERIC_WRITE 0x40000000
!define OPEN_EXISTING 3
!define INVALID_HANDLE_VALUE -1
!define ERROR_FILE_NOT_FOUND 2
!define ERROR_PATH_NOT_FOUND 3
!define ERROR_ALREADY_EXISTS 183
!define CP_ACP 0
!define WC_NO_BEST_FIT_CHARS 0x400
; Held by a running Setup or uninstaller, so that a second one refuses to start.
!define RUNNING_MUTEX "Global\ZelvoAudioSetupRunning"
; Given by Setup to the uninstaller it runs while holding the mutex itself.
!define FROM_SETUP_SWITCH "/FROMSETUP"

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

!define MUI_ICON "${__FILEDIR__}\ZelvoAudio.ico"
!define MUI_UNICON "${__FILEDIR__}\ZelvoAudio.ico"
BrandingText "${PRODUCT} ${VERSION}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE AskForAnotherFolder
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

; Ends every running control panel, so that its file can be replaced or removed: each gets the
; panel's exit request (closing only hides the one started at logon), and its process is waited
; for. A panel that does not end in time is left to the in-use check.
!macro EndControlPanels
  System::Call 'user32::RegisterWindowMessageW(w "${PANEL_EXIT_MESSAGE}") i .r5'
  ${Do}
    FindWindow $0 "" "${PANEL_TITLE}"
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
    ${If} $2 = 0
      ${Break}
    ${EndIf}
    System::Call 'user32::PostMessageW(p r0, i r5, p 0, p 0) i'
    System::Call 'kernel32::WaitForSingleObject(p r2, i ${PANEL_EXIT_WAIT_MS}) i .r3'
    System::Call 'kernel32::CloseHandle(p r2) i'
    ${If} $3 <> ${WAIT_OBJECT_0}
      ${Break}
    ${EndIf}
  ${Loop}
!macroend

; $R0 = the first file of the package in folder $R1 that a running program has open or loaded
; (a host with a driver, the panel), "" when none is: such a file cannot be replaced.
!macro FindFileInUse
  StrCpy $R0 ""
  ${ForEach} $R2 0 4 + 1
    ${Select} $R2
      ${Case} 0
        StrCpy $R3 "x64\${DLL_NAME}"
      ${Case} 1
        StrCpy $R3 "${DLL_NAME}"
      ${Case} 2
        StrCpy $R3 "${PANEL_NAME}"
      ${Case} 3
        StrCpy $R3 "Deployer.exe"
      ${Case} 4
        StrCpy $R3 "Uninstall.exe"
    ${EndSelect}
    System::Call 'kernel32::CreateFileW(w "$R1\$R3", i ${GENERIC_WRITE}, i 0, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r0 ? e'
    Pop $1
    ${If} $0 <> ${INVALID_HANDLE_VALUE}
      System::Call 'kernel32::CloseHandle(p r0) i'
    ${ElseIf} $1 <> ${ERROR_FILE_NOT_FOUND}
    ${AndIf} $1 <> ${ERROR_PATH_NOT_FOUND}
      StrCpy $R0 "$R1\$R3"
      ${Break}
    ${EndIf}
  ${Next}
!macroend

; Pushes the class ID of a driver's ASIO list entry in one registry view (empty when missing).
!macro ReadAsioClsid view out
  SetRegView ${view}
  ReadRegStr ${out} HKLM "${ASIO_KEY}" "CLSID"
  SetRegView 64
!macroend

; Ends with status 2 when another Setup or uninstaller of the package runs; otherwise this process
; holds the mutex until it ends.
!macro RefuseSecondInstance
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${RUNNING_MUTEX}") p .r0 ? e'
  Pop $1
  ${If} $0 = 0
  ${OrIf} $1 = ${ERROR_ALREADY_EXISTS}
    MessageBox MB_ICONSTOP "Another Setup or uninstaller of ${PRODUCT} is running. Let it finish, then try again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Var earlierFolder

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro RefuseSecondInstance
  SetRegView 64
  ; An earlier installation is removed before this one is laid down; its folder is kept, unless
  ; the command line named another (/D=, which Setup has already put into $INSTDIR).
  ReadRegStr $earlierFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $earlierFolder != ""
  ${AndIf} $INSTDIR == "${DEFAULT_FOLDER}"
    StrCpy $INSTDIR $earlierFolder
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} $0 "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_YESNO|MB_ICONQUESTION "${PRODUCT} $0 is installed, a newer version than this Setup's ${VERSION}.$\r$\n$\r$\nReplace it with the older version ${VERSION}?" /SD IDNO IDYES downgrade
      SetErrorLevel 2
      Quit
      downgrade:
    ${EndIf}
  ${EndIf}
FunctionEnd

; Runs the uninstaller of the earlier installation in $earlierFolder, silently and from a copy (so
; that it can delete its own file and folders), and ends Setup with status 2 when it fails.
Function RemoveEarlierInstallation
  ${If} $earlierFolder == ""
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$earlierFolder\Uninstall.exe"
    DetailPrint "The earlier installation in $earlierFolder has no uninstaller"
    Return
  ${EndIf}
  DetailPrint "Removing the earlier installation in $earlierFolder"
  InitPluginsDir
  CopyFiles /SILENT "$earlierFolder\Uninstall.exe" "$PLUGINSDIR\EarlierUninstall.exe"
  ClearErrors
  ExecWait '"$PLUGINSDIR\EarlierUninstall.exe" /S ${FROM_SETUP_SWITCH} _?=$earlierFolder' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    MessageBox MB_ICONSTOP "The installation of ${PRODUCT} failed:$\r$\nthe earlier installation in $earlierFolder could not be removed completely (its uninstaller ended with status $0). This version was not installed." /SD IDOK
    SetErrorLevel 2
    Abort "Installation failed: the earlier installation could not be removed."
  ${EndIf}
FunctionEnd

; $R0 = a message when the name of $INSTDIR has a character that the ANSI code page cannot hold,
; "" when it has none. The drivers register their file paths and Deployer composes its paths and
; command lines with the ANSI functions, which would turn such a character into "?".
!macro CheckFolderName
  StrCpy $R0 ""
  System::Call 'kernel32::WideCharToMultiByte(i ${CP_ACP}, i ${WC_NO_BEST_FIT_CHARS}, w "$INSTDIR", i -1, m .r0, i ${NSIS_MAX_STRLEN}, p 0, *i 0 r1) i .r2'
  ${If} $2 = 0
  ${OrIf} $1 <> 0
    StrCpy $R0 "The folder $INSTDIR has characters that the ${PRODUCT} drivers cannot use in a path on this Windows (its ANSI code page has no place for them).$\r$\n$\r$\nChoose a folder whose name has none, for example ${DEFAULT_FOLDER}."
  ${EndIf}
!macroend

; The folder page: a folder the drivers cannot use is refused before anything is written.
Function AskForAnotherFolder
  !insertmacro CheckFolderName
  ${If} $R0 != ""
    MessageBox MB_ICONEXCLAMATION $R0
    Abort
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

; Ends Setup with status 2, before any file is touched, while a file of the package in folder $R1
; is in use; the user may close the programs that use it and retry.
Function RefuseFilesInUse
  ${Do}
    !insertmacro FindFileInUse
    ${If} $R0 == ""
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0 is in use.$\r$\n$\r$\nClose your audio programs (every program that uses the ${PRODUCT} ASIO driver) and the ${PRODUCT} control panel, then choose Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort "Not installed: $R0 is in use."
    retry:
  ${Loop}
FunctionEnd

Section "Zelvo Audio"
  SetRegView 64
  ; A folder given with /D= has not been through the folder page.
  !insertmacro CheckFolderName
  ${If} $R0 != ""
    MessageBox MB_ICONSTOP $R0 /SD IDOK
    SetErrorLevel 2
    Abort "Not installed: the folder name cannot be used."
  ${EndIf}
  !insertmacro EndControlPanels
  StrCpy $R1 $INSTDIR
  Call RefuseFilesInUse
  ${If} $earlierFolder != ""
  ${AndIf} $earlierFolder != $INSTDIR
    StrCpy $R1 $earlierFolder
    Call RefuseFilesInUse
  ${EndIf}
  Call RemoveEarlierInstallation
  Call FindCreatedFolder

  SetOutPath "$INSTDIR"
  File "${STAGE}/${DLL_NAME}"
  File "${STAGE}/Deployer.exe"
  !ifdef PANEL
    File "${STAGE}/${PANEL_NAME}"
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
  File "${STAGE}/x64/${DLL_NAME}"
  SetOutPath "$INSTDIR"

  ; The uninstaller first: whatever happens below, what was laid down can be removed.
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  !ifdef PANEL
    SetShellVarContext all
    CreateDirectory "${SHORTCUT_FOLDER}"
    CreateShortCut "${SHORTCUT}" "$INSTDIR\${PANEL_NAME}" "" "$INSTDIR\${PANEL_NAME}" 0
  !endif
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Uninstall.exe,0"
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

; Removes the driver list entry of one registry view and the class key it names, as the driver's
; unregistration would; used when the registration tool could not do it.
!macro RemoveRegistration view
  SetRegView ${view}
  ReadRegStr $3 HKLM "${ASIO_KEY}" "CLSID"
  ${If} $3 != ""
    DeleteRegKey HKLM "Software\Classes\CLSID\$3"
  ${EndIf}
  DeleteRegKey HKLM "${ASIO_KEY}"
  SetRegView 64
!macroend

; Adds the driver list entry of one registry view to the list in $5 when it is still there.
!macro ListLeftRegistration view
  SetRegView ${view}
  ClearErrors
  EnumRegValue $3 HKLM "${ASIO_KEY}" 0
  ${IfNot} ${Errors}
    StrCpy $5 "$5$\r$\n  HKLM\${ASIO_KEY} (${view}-bit registry view)"
  ${EndIf}
  SetRegView 64
!macroend

Function un.onInit
  ; Setup holds the mutex itself while it runs this uninstaller on an earlier installation.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "${FROM_SETUP_SWITCH}" $1
  ${If} ${Errors}
    !insertmacro RefuseSecondInstance
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  !insertmacro EndControlPanels

  ; Deployer takes back what it set up, with its configuration still in place.
  StrCpy $0 ""
  ${If} ${FileExists} "$INSTDIR\Deployer.exe"
    DetailPrint "Running Deployer /U"
    ClearErrors
    ExecWait '"$INSTDIR\Deployer.exe" /U' $0
    ${If} ${Errors}
      StrCpy $0 "not started"
    ${EndIf}
    DetailPrint "Deployer ended with status $0"
  ${EndIf}
  ; The unregistrations run on their own and need the DLLs: after a complete pass, wait for both
  ; entries to go. A pass that could not start them has nothing to wait for.
  ${If} $0 == 0
    StrCpy $2 0
    ${Do}
      !insertmacro ReadAsioClsid 64 $3
      !insertmacro ReadAsioClsid 32 $4
      ${If} $3 == ""
      ${AndIf} $4 == ""
        ${Break}
      ${EndIf}
      ${If} $2 >= ${REGISTRATION_WAIT_S}
        ${Break}
      ${EndIf}
      Sleep 1000
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  ; Entries that are still there would leave every ASIO host listing a driver without its files:
  ; they are removed here, with the user's settings as the unregistration removes them.
  !insertmacro ReadAsioClsid 64 $3
  !insertmacro ReadAsioClsid 32 $4
  ${If} "$3$4" != ""
    DetailPrint "Removing the ASIO driver registrations"
    !insertmacro RemoveRegistration 64
    !insertmacro RemoveRegistration 32
    DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${EndIf}
  ; What cannot be removed keeps its files and this uninstaller, so that it can be tried again.
  StrCpy $5 ""
  !insertmacro ListLeftRegistration 64
  !insertmacro ListLeftRegistration 32
  ${If} $5 != ""
    MessageBox MB_ICONSTOP "${PRODUCT} could not be removed completely. These ASIO driver registrations are left:$5$\r$\n$\r$\nThe files stay in $INSTDIR; run its Uninstall.exe again as an administrator." /SD IDOK
    SetErrorLevel 2
    Abort "Uninstallation failed: driver registrations are left."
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

  SetShellVarContext all
  Delete "${SHORTCUT}"
  RMDir "${SHORTCUT_FOLDER}"

  DeleteRegKey HKLM "${CONFIG_KEY}"
  DeleteRegKey /ifempty HKLM "${MAKER_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKCU "Software\ASIO"
  SetRegView 32
  DeleteRegKey /ifempty HKLM "SOFTWARE\ASIO"
  SetRegView 64
  DeleteRegKey /ifempty HKLM "SOFTWARE\ASIO"

  ; This uninstaller runs from a copy in the temporary folder, which it cannot delete while it runs:
  ; Windows removes the copy and its folder at the next start.
  ; Run in place (_?=) it is the package folder's own file, deleted above.
  ${If} $EXEDIR != $INSTDIR
    System::Call 'kernel32::MoveFileExW(w "$EXEPATH", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
    System::Call 'kernel32::MoveFileExW(w "$EXEDIR", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
  ${EndIf}

  IfRebootFlag 0 +2
    MessageBox MB_ICONINFORMATION "Some files were in use; they are removed when Windows restarts next." /SD IDOK
SectionEnd
