; The ZARVO! Live installer: per user (no administrator rights), into the user's own programs
; folder, so the program keeps its files next to itself. Built by scripts/windows/build.sh:
;   makensis -DVERSION=x.y.z -DAPPDIR=<program folder> -DFILES=<file list> -DOUTFILE=<setup.exe> installer.nsi
; NSIS has no Azerbaijani language file: the few texts its pages show are written here.
; "Start with Windows" is a choice on the components page, off by default; a silent install
; takes it with /AUTOSTART. The uninstaller removes it whatever was chosen.
; 64-bit, like the program: a 64-bit Windows (and wine64) runs it without a 32-bit layer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "ZARVO! Live"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZARVO Live"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "ZARVO Live"

!include "FileFunc.nsh"
!include "Sections.nsh"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} — quraşdırma"
UninstallCaption "${PRODUCT} — silinmə"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ZARVO Live"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

ComponentText "Quraşdırılacaqları seçin." "" "Seçin:"
DirText "${PRODUCT} bu qovluğa quraşdırılacaq. Başqa qovluq üçün «Seç...» düyməsini basın." \
        "Quraşdırma qovluğu" "Seç..." "${PRODUCT} üçün qovluq seçin:"
SpaceTexts "Lazım olan yer: " "Boş yer: "
InstallButtonText "Quraşdır"
UninstallButtonText "Sil"
MiscButtonText "< Geri" "İrəli >" "İmtina" "Bağla"
DetailsButtonText "Ətraflı"
CompletedText "Hazırdır"
UninstallText "${PRODUCT} kompüterinizdən silinəcək. Parametrləriniz və əlaqə siyahınız yerində qalır." \
              "Silinəcək qovluq:"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} quraşdırma proqramı"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 ZARVO"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "${PRODUCT}" SecProgram
  SectionIn RO
  ; Chosen anew at each installation: unticked, an earlier choice goes.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  SetOutPath "$INSTDIR"
  !include "${FILES}.install.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ZARVO.exe" "" "$INSTDIR\ZARVO.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZARVO.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Windows açılanda başlasın" SecAutostart
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\ZARVO.exe"'
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  IfErrors done
    !insertmacro SelectSection ${SecAutostart}
  done:
FunctionEnd

; Only what the installer put there goes: the user's settings, contact list and anything else
; the program wrote next to itself stay, and so does every folder that still holds them.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !include "${FILES}.uninstall.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
SectionEnd
