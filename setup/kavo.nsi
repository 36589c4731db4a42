; Kavo's setup program. setup/CMakeLists.txt runs
;   makensis -WX -DVERSION=<x.y.z> -DBIN=<folder of the programs> -DICON=<kavo.ico>
;            -DOUTFILE=<Kavo-Setup-x.y.z.exe> kavo.nsi
;
; Per machine (an administrator, or /ALLUSERS): into Program Files, where only
; administrators can write, with the build service; shortcuts and the uninstall entry for
; all users. Per user (a standard user, or /CURRENTUSER): into the user's own programs
; folder, without the service (builds go through elevation). /S installs silently, /D=
; names the folder, /TRAY also starts Kavo in the tray at logon. An install over an earlier
; one goes into its folder and keeps the user's settings and databases, which live in the
; user's profile, not in the program folder.
;
; Uninstall.exe stops and removes the service, the programs, the shortcuts and the entry,
; and asks before deleting the user's databases; a silent uninstall (/S) keeps them.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel highest

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "Kavo"
!define PUBLISHER "Tamrik"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavo"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define USER_FOLDER_DEFAULT "$LOCALAPPDATA\Programs\Kavo"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Kavo"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, the file-name search that finds files as you type.$\r$\n$\r$\nRun as an administrator, it installs for every user of this computer, with the build service that keeps the index without asking for rights; run as a standard user, it installs for you alone.$\r$\n$\r$\nYour settings and databases are kept across upgrades.$\r$\n$\r$\n$_CLICK"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kavo_Gui.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var PerUser      ; 1: for the current user only, 0: for every user (with the service)
Var Parameters

; Closes every running Kavo program of this folder's kind, so that its files can be
; replaced or removed: the main windows are asked to exit (their state is saved), the
; previewer and Digestor are closed.
!macro CloseRunningPrograms
    StrCpy $R8 0
    ${Do}
        FindWindow $R9 "Kavo_Main_Window"
        ${If} $R9 == 0
            ${Break}
        ${EndIf}
        ; The private exit message (UM_EXIT): the window saves its state and ends, also
        ; when it would only hide to the tray on a close.
        SendMessage $R9 0x4FD4 0 0 /TIMEOUT=5000
        Sleep 200
        IntOp $R8 $R8 + 1
        ${If} $R8 >= 25
            ${Break}
        ${EndIf}
    ${Loop}
    FindWindow $R9 "KvView_Main_Window"
    ${If} $R9 != 0
        SendMessage $R9 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${EndIf}
!macroend

Section "${PRODUCT} (required)" SecMain
    SectionIn RO
    !insertmacro CloseRunningPrograms
    ${If} $PerUser == 0
    ${AndIf} ${FileExists} "$INSTDIR\Kavo_Srv.exe"
        ; The running service holds its program: it is stopped and removed, and installed
        ; again from the new files below.
        DetailPrint "Stopping the build service of the earlier version"
        ExecWait '"$INSTDIR\Kavo_Srv.exe" uninstall' $0
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "${BIN}\kavo.exe"
    File "${BIN}\Kavo_Gui.exe"
    File "${BIN}\Kavo_Srv.exe"
    File "${BIN}\Digestor.exe"
    File "${BIN}\KvView.exe"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ${If} $PerUser == 0
        DetailPrint "Installing the build service"
        ExecWait '"$INSTDIR\Kavo_Srv.exe" install' $0
        ${If} $0 != 0
            DetailPrint "The build service was not installed (exit code $0); builds will ask for administrator rights."
        ${EndIf}
    ${EndIf}

    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Kavo_Gui.exe" "" "$INSTDIR\kavo.exe" 0
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Digestor.lnk" "$INSTDIR\Digestor.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kavo.exe,0"
    WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
    ${If} $PerUser == 1
        WriteRegStr SHCTX "${UNINST_KEY}" "InstallMode" "user"
    ${Else}
        WriteRegStr SHCTX "${UNINST_KEY}" "InstallMode" "machine"
    ${EndIf}
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Start ${PRODUCT} in the tray at logon" SecTray
    WriteRegStr SHCTX "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Kavo_Gui.exe" --tray'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The search window, the console program, Digestor, the previewer and, for every user, the build service."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecTray} "Starts ${PRODUCT} hidden in the notification area when you log on, so that it answers at once."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; After the sections, whose indices it selects.
Function .onInit
    ${GetParameters} $Parameters
    UserInfo::GetAccountType
    Pop $0
    StrCpy $PerUser 1
    ${If} $0 == "Admin"
        StrCpy $PerUser 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $Parameters "/CURRENTUSER" $1
    ${IfNot} ${Errors}
        StrCpy $PerUser 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $Parameters "/ALLUSERS" $1
    ${IfNot} ${Errors}
    ${AndIf} $0 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing ${PRODUCT} for every user needs administrator rights." /SD IDOK
        SetErrorLevel 740
        Abort
    ${EndIf}
    ClearErrors
    ${GetOptions} $Parameters "/TRAY" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecTray}
    ${EndIf}

    ${If} $PerUser == 1
        SetShellVarContext current
    ${Else}
        SetShellVarContext all
    ${EndIf}
    ; /D= wins; else the folder of an earlier install of the same kind; else the default.
    ${If} $INSTDIR == "$PROGRAMFILES\Kavo"
        ReadRegStr $1 SHCTX "${UNINST_KEY}" "InstallLocation"
        ${If} $1 != ""
            StrCpy $INSTDIR $1
        ${ElseIf} $PerUser == 1
            StrCpy $INSTDIR "${USER_FOLDER_DEFAULT}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    ; The mode of the install this uninstaller belongs to.
    SetShellVarContext all
    ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
    StrCpy $PerUser 0
    ${If} $0 != $INSTDIR
        SetShellVarContext current
        StrCpy $PerUser 1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !insertmacro CloseRunningPrograms
    ${If} $PerUser == 0
    ${AndIf} ${FileExists} "$INSTDIR\Kavo_Srv.exe"
        DetailPrint "Stopping and removing the build service"
        ExecWait '"$INSTDIR\Kavo_Srv.exe" uninstall' $0
    ${EndIf}
    Delete "$INSTDIR\kavo.exe"
    Delete "$INSTDIR\Kavo_Gui.exe"
    Delete "$INSTDIR\Kavo_Srv.exe"
    Delete "$INSTDIR\Digestor.exe"
    Delete "$INSTDIR\KvView.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Digestor.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
    DeleteRegKey SHCTX "${UNINST_KEY}"

    ; The user's databases and settings: the per-user folder (home drive, home path,
    ; "\.kavo"). Asked for, and kept by a silent uninstall.
    ReadEnvStr $0 HOMEDRIVE
    ${If} $0 == ""
        ReadEnvStr $0 SYSTEMDRIVE
    ${EndIf}
    ReadEnvStr $1 HOMEPATH
    StrCpy $2 "$0$1\.kavo"
    ${If} ${FileExists} "$2\*.*"
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also delete your ${PRODUCT} databases and settings in $2?" /SD IDNO IDNO keep
        RMDir /r "$2"
        keep:
    ${EndIf}
SectionEnd
