; The Windows installer of LyranexusVST: the VST3 bundle into the common VST3
; folder where hosts look, an uninstaller registered in Programs and Features,
; and a word to the user when the Microsoft Edge WebView2 Runtime (the
; editor's browser) is missing. /S installs silently.
;
;   makensis -DVERSION=1.4.0 -DBUNDLE=.../LyranexusVST.vst3 -DLICENSE=.../LICENSE
;            -DOUTFILE=.../LyranexusVST-1.4.0-windows-x64-setup.exe LyranexusVST.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "LyranexusVST"
!define VENDOR "Lyranexus"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define BUNDLE_DIR "$COMMONFILES64\VST3\${PRODUCT}.vst3"
; The runtime's client id and its download page, as Microsoft documents them.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The uninstaller's own folder; the bundle goes to the VST3 folder.
InstallDir "$PROGRAMFILES64\${VENDOR}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The runtime is installed when its "pv" value holds a version: per machine
; (in the 32-bit registry view on 64-bit Windows) or for the current user.
Function WebView2Version
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; The plug-in runs without the runtime (its window then says so), so its
; absence stops nothing: the user learns first where to get it.
Function .onInit
  Call WebView2Version
  ${If} $0 == ""
    !define WEBVIEW2_MISSING "${PRODUCT} shows its editor with the Microsoft Edge WebView2 Runtime, which is not installed on this computer. It is part of Windows 11 and of current Windows 10, and a free download from Microsoft:$\r$\n$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nOpen the download page now? The installation goes on either way."
    ; Only a "Yes" opens the page (a box that could not show answers 0).
    MessageBox MB_YESNO|MB_ICONINFORMATION "${WEBVIEW2_MISSING}" /SD IDNO IDYES webview2_open
    Goto webview2_done
    webview2_open:
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    webview2_done:
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  SetRegView 64
  ; Exactly the bundle's files (scripts/package checks the list): the
  ; uninstaller removes these and nothing else.
  SetOutPath "${BUNDLE_DIR}\Contents\x86_64-win"
  File "${BUNDLE}/Contents/x86_64-win/${PRODUCT}.vst3"
  File "${BUNDLE}/Contents/x86_64-win/WebView2Loader.dll"
  SetOutPath "${BUNDLE_DIR}\Contents\Resources"
  File "${BUNDLE}/Contents/Resources/moduleinfo.json"
  ; The bundle folder's icon in Explorer, as the SDK's build marks it.
  SetOutPath "${BUNDLE_DIR}"
  File "${BUNDLE}/desktop.ini"
  File "${BUNDLE}/PlugIn.ico"
  SetFileAttributes "${BUNDLE_DIR}\desktop.ini" SYSTEM
  SetFileAttributes "${BUNDLE_DIR}\PlugIn.ico" SYSTEM
  SetFileAttributes "${BUNDLE_DIR}" SYSTEM

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "${BUNDLE_DIR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

SectionEnd

Section "Uninstall"
  SetRegView 64
  Delete "${BUNDLE_DIR}\Contents\x86_64-win\${PRODUCT}.vst3"
  Delete "${BUNDLE_DIR}\Contents\x86_64-win\WebView2Loader.dll"
  Delete "${BUNDLE_DIR}\Contents\Resources\moduleinfo.json"
  Delete "${BUNDLE_DIR}\desktop.ini"
  Delete "${BUNDLE_DIR}\PlugIn.ico"
  SetFileAttributes "${BUNDLE_DIR}" NORMAL
  ; Folders go only when empty: anything else in them is not ours.
  RMDir "${BUNDLE_DIR}\Contents\x86_64-win"
  RMDir "${BUNDLE_DIR}\Contents\Resources"
  RMDir "${BUNDLE_DIR}\Contents"
  RMDir "${BUNDLE_DIR}"
  RMDir "$COMMONFILES64\VST3"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${VENDOR}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
