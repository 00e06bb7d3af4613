#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own, as a user would meet it:
#   windows_installer_test.sh INSTALLER WINDOWS_TESTS_EXE [CA_CERTIFICATE]
# Installs silently (per user, no administrator), checks the files, the Start menu shortcut
# and the uninstall entry (against the program's own version block), runs the installed program
# to the missing-runtime dialog and dismisses it (the MissingRuntime test of WINDOWS_TESTS_EXE,
# pointed at the installed program, which also checks that the program loaded the installed
# WebView2Loader.dll), refuses to install or uninstall while the program runs,
# stops when the installed copy's uninstaller fails, installs again over the installed copy,
# uninstalls with the entry's quiet uninstall string; then installs for everyone and removes that
# with the same kind of quiet string, refuses the folders it must not use, never runs an
# uninstaller planted outside %ProgramFiles%, and checks that nothing of the program is left but
# the user's data. With CA_CERTIFICATE, the installer, the program and the uninstaller must carry
# valid signatures from it. Needs a display for the dialog (xvfb-run without one), and makensis
# for a stand-in uninstaller.
set -euo pipefail
installer=$(realpath "$1")
windows_tests=$(realpath "$2")
ca=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
prefix=$work/wine
export HOME=$work/home  # Wine and its menu builder write nothing into the real home
mkdir -p "$HOME"
cd "$work"  # where the dialog test leaves its picture
wine_run() { "$root/cmake/wine-run.sh" "$prefix" "$@"; }
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
quietly() { "$@" >/dev/null 2>&1; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# A Windows path of the prefix as a Linux path, and back.
unix_path() { WINEPREFIX=$prefix winepath -u "$1" 2>/dev/null; }
windows_env() { wine_run cmd /c echo "%$1%" | tr -d '\r'; }

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumerik Studio'
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumerik Studio'
# One value of the uninstall entry (the user's, or the one of KEY): the text after its type.
reg_value() {  # reg_value NAME [KEY]
  wine_run reg query "${2:-$key}" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print; exit }'
}
no_key() { ! wine_run reg query "$1" >/dev/null 2>&1; }
# A string of the program's version block (icoutils).
version_string() {
  wrestool -x --raw -t 16 -n 1 "$1" | iconv -f UTF-16LE -t UTF-8 -c | LC_ALL=C tr -c ' -~' '\n' |
    awk -v name="$2" 'length($0) >= 2 { if (take) { print; exit } if ($0 == name) take = 1 }'
}
# Every file and folder of the prefix's drive, for the before and after of the whole round.
drive_listing() { (cd "$prefix/drive_c" && find . | LC_ALL=C sort); }
# Runs PROGRAM ARGS... under Wine; its exit status in $status.
run_status() {
  status=0
  wine_run "$@" || status=$?
}
# Runs an uninstall entry's quiet uninstall string as a tool would, and waits for FOLDER to go:
# the uninstaller runs on from a copy of itself in the temporary folder.
quiet_uninstall() {  # quiet_uninstall QUIET_STRING FOLDER
  local program arguments
  program=$(unix_path "$(sed 's/^"\([^"]*\)".*/\1/' <<<"$1")")
  read -r -a arguments <<<"$(sed 's/^"[^"]*"//' <<<"$1")"
  run_status "$program" "${arguments[@]}"
  for _ in $(seq 120); do
    [[ -e "$2" ]] || break
    sleep 0.5
  done
  WINEPREFIX=$prefix wineserver -w
}

# A stand-in for an installed copy's uninstaller: it leaves ran.txt beside itself and ends with
# exit code 3.
cat >"$work/stand_in.nsi" <<'NSIS'
Target amd64-unicode
OutFile "stand_in.exe"
RequestExecutionLevel user
SilentInstall silent
Section
  FileOpen $0 "$EXEDIR\ran.txt" w
  FileWrite $0 "ran"
  FileClose $0
  SetErrorLevel 3
SectionEnd
NSIS
(cd "$work" && makensis -V1 stand_in.nsi >/dev/null)

echo "== a fresh prefix"
wine_run cmd /c exit
local_app_data=$(unix_path "$(windows_env LOCALAPPDATA)")
app_data=$(unix_path "$(windows_env APPDATA)")
install_dir="$local_app_data/Programs/Lumerik Studio"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Lumerik Studio.lnk"
data_dir="$local_app_data/com.quillstack.lumerikstudio"
WINEPREFIX=$prefix wineserver -w
drive_listing >"$work/before"

echo "== silent install, per user"
status=0
wine_run "$installer" /S || status=$?
check "the installer ends with status 0" test "$status" -eq 0
expected_files=$(printf '%s\n' Uninstall.exe README.txt WebView2Loader.dll licenses \
  licenses/Boost.txt licenses/WebView2.txt licenses/gcc-runtime.txt licenses/mingw-w64.txt \
  lumerik-studio.exe | LC_ALL=C sort)
installed_files() { (cd "$install_dir" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }
check "the program, its loader, its read-me, its licence texts and the uninstaller are in %LOCALAPPDATA%\\Programs\\Lumerik Studio" \
  test "$(installed_files 2>/dev/null)" == "$expected_files"
exe="$install_dir/lumerik-studio.exe"
check "WebView2's loader: Microsoft's, unchanged and signed" \
  bash "$here/webview2_loader_checks.sh" "$install_dir/WebView2Loader.dll"
check "the shortcut is in the user's Start menu" test -f "$shortcut"
# The link names the installed program as its target and as its icon's file.
check "the shortcut starts the installed program" \
  grep -q 'Programs\\Lumerik Studio\\lumerik-studio.exe' <(strings -a -e l "$shortcut"; strings -a "$shortcut")

echo "== the uninstall entry"
windows_dir=$(windows_env LOCALAPPDATA)'\Programs\Lumerik Studio'
check "its display name is the program's product name" \
  test "$(reg_value DisplayName)" == "$(version_string "$exe" ProductName)"
check "its version is the program's product version" \
  test "$(reg_value DisplayVersion)" == "$(version_string "$exe" ProductVersion)"
check "its publisher is the program's company" \
  test "$(reg_value Publisher)" == "$(version_string "$exe" CompanyName)"
check "its icon is the program's" test "$(reg_value DisplayIcon)" == "$windows_dir\\lumerik-studio.exe,0"
check "its install location" test "$(reg_value InstallLocation)" == "$windows_dir"
check "its uninstall string" test "$(reg_value UninstallString)" == "\"$windows_dir\\Uninstall.exe\""
quiet=$(reg_value QuietUninstallString)
check "its quiet uninstall string" test "$quiet" == "\"$windows_dir\\Uninstall.exe\" /S"
size=$(reg_value EstimatedSize)
size_kib=$(du -sk "$install_dir" | cut -f1)
check "its size is the folder's, in KiB ($((size)) against $size_kib)" \
  test $((size)) -gt 0 -a $((size)) -le $((size_kib + 8)) -a $((size)) -ge $((size_kib / 2))
check "no entry for the whole machine" bash -c '! "$0" "$1" reg query "$2" >/dev/null 2>&1' \
  "$root/cmake/wine-run.sh" "$prefix" "$machine_key"

if [[ -n "$ca" ]]; then
  echo "== signatures"
  for signed in "$installer" "$exe" "$install_dir/Uninstall.exe"; do
    check "$(basename "$signed") carries a valid signature" \
      quietly osslsigncode verify -CAfile "$ca" -in "$signed"
  done
fi

echo "== the installed program without the WebView2 runtime"
# The test program finds the dialog in the window list, reads it and presses OK.
status=0
LUMERIK_STUDIO_EXE="$(windows_env LOCALAPPDATA)\\Programs\\Lumerik Studio\\lumerik-studio.exe" \
  wine_run "$windows_tests" --gtest_filter='MissingRuntime.*' >"$work/dialog.log" 2>&1 || status=$?
ran=0
grep -q '^\[  PASSED  \] 1 test' "$work/dialog.log" && ran=1
check "the installed program loads the loader beside it, shows the missing-runtime dialog and ends after OK" \
  test "$status" -eq 0 -a "$ran" -eq 1
((status == 0 && ran == 1)) || cat "$work/dialog.log" >&2

echo "== while the program runs"
# The installed program waits in its missing-runtime dialog; Windows (and Wine) then refuse to
# open its file for writing.
wine_run "$windows_dir\\lumerik-studio.exe" >/dev/null 2>&1 &
program_pid=$!
# Through cmd from inside the folder: Wine would quote a path with spaces in a way cmd misreads.
in_use() {
  wine_run cmd /c "cd /d $windows_dir&&type nul>>lumerik-studio.exe" 2>&1 | grep -q 'Sharing violation'
}
# Probed only once the process is there: an open for writing would keep it from starting.
for _ in $(seq 120); do
  pgrep -f '^C:.*Lumerik Studio.lumerik-studio.exe' >/dev/null && in_use && break
  sleep 0.5
done
check "the program runs and holds its file" in_use
before_files=$(installed_files)
run_status "$installer" /S
check "a silent install ends with exit code 32 (in use): $status" test "$status" -eq 32
# In place (_?=), so that its exit code is the uninstall's; like /D=, _?= takes the rest of the
# line unquoted.
run_status cmd /c "cd /d $windows_dir&&Uninstall.exe /S _?=$windows_dir"
check "a silent uninstall ends with exit code 32 (in use): $status" test "$status" -eq 32
check "the installed files are all there" test "$(installed_files)" == "$before_files"
check "the entry is there" test "$(reg_value QuietUninstallString)" == "$quiet"
check "the shortcut is there" test -f "$shortcut"
wine_run taskkill /F /IM lumerik-studio.exe >/dev/null 2>&1 || true
wait "$program_pid" || true

echo "== the installed copy's uninstaller fails"
cp "$install_dir/Uninstall.exe" "$work/Uninstall.exe"
cp "$work/stand_in.exe" "$install_dir/Uninstall.exe"
run_status "$installer" /S
check "the installer ran it" test -f "$install_dir/ran.txt"
check "the installer ends with its exit code 3: $status" test "$status" -eq 3
check "the installer wrote nothing after it" cmp -s "$work/stand_in.exe" "$install_dir/Uninstall.exe"
cp "$work/Uninstall.exe" "$install_dir/Uninstall.exe"
rm "$install_dir/ran.txt"

echo "== install again over the installed copy"
mkdir -p "$data_dir"
echo "the user's own data" >"$data_dir/settings.json"
status=0
wine_run "$installer" /S || status=$?
check "the installer ends with status 0" test "$status" -eq 0
check "the same files as after the first install" test "$(installed_files 2>/dev/null)" == "$expected_files"
check "one entry, the same quiet uninstall string" test "$(reg_value QuietUninstallString)" == "$quiet"
check "the shortcut is there" test -f "$shortcut"

echo "== silent uninstall with the entry's quiet uninstall string"
quiet_uninstall "$quiet" "$install_dir"
check "the uninstaller ends with status 0" test "$status" -eq 0
check "the program's folder is gone" test ! -e "$install_dir"
check "the shortcut is gone" test ! -e "$shortcut"
check "the uninstall entry is gone" no_key "$key"
check "the user's data is still there" grep -qx "the user's own data" "$data_dir/settings.json"

echo "== for everyone"
program_files=$(windows_env ProgramFiles)
machine_dir=$(unix_path "$program_files\\Lumerik Studio")
machine_shortcut="$(unix_path "$(windows_env ProgramData)")/Microsoft/Windows/Start Menu/Programs/Lumerik Studio.lnk"
run_status "$installer" /ALLUSERS /S
check "the installer ends with status 0" test "$status" -eq 0
check "the program is in %ProgramFiles%\\Lumerik Studio" test -f "$machine_dir/lumerik-studio.exe"
check "the shortcut is in everyone's Start menu" test -f "$machine_shortcut"
machine_quiet=$(reg_value QuietUninstallString "$machine_key")
check "the machine's entry names its uninstaller ($machine_quiet)" \
  test "$machine_quiet" == "\"$program_files\\Lumerik Studio\\Uninstall.exe\" /S"
check "no entry for the user" no_key "$key"
# The quiet string carries no mode: the uninstaller finds the machine's entry naming its folder.
quiet_uninstall "$machine_quiet" "$machine_dir"
check "the uninstaller ends with status 0" test "$status" -eq 0
check "the program's folder is gone" test ! -e "$machine_dir"
check "everyone's shortcut is gone" test ! -e "$machine_shortcut"
check "the machine's entry is gone" no_key "$machine_key"

echo "== folders the installer refuses"
public=$(windows_env PUBLIC)
foreign="$local_app_data/Programs/Notes"
mkdir -p "$foreign"
echo "someone else's" >"$foreign/notes.txt"
# /D= takes the rest of the command line, spaces and all, and no quotes: through cmd, which
# passes its line on as it is (Wine would quote an argument with a space).
windows_installer=$(WINEPREFIX=$prefix winepath -w "$installer" 2>/dev/null)
# exit code | folder | mode
while IFS='|' read -r code folder mode; do
  run_status cmd /c "$windows_installer $mode /S /D=$folder"
  check "$mode /D=$folder: exit code $code: $status" test "$status" -eq "$code"
  check "$mode /D=$folder: nothing installed" \
    test ! -e "$(unix_path "$folder")/lumerik-studio.exe" -a ! -e "$shortcut" -a ! -e "$machine_shortcut"
  check "$mode /D=$folder: no entry" no_key "$key"
  check "$mode /D=$folder: no entry for the machine" no_key "$machine_key"
done <<CASES
5|$public\\Lumerik Studio|/ALLUSERS
5|$program_files\\..\\Users\\Public\\Lumerik Studio|/ALLUSERS
5|$program_files|/ALLUSERS
145|$(windows_env LOCALAPPDATA)\\Programs\\Notes|
CASES
check "the foreign folder holds only its own file" test "$(ls -A "$foreign")" == notes.txt
check "no folder made in %PUBLIC%" test ! -e "$(unix_path "$public")/Lumerik Studio"
rm -r "$foreign"

echo "== an uninstaller planted outside %ProgramFiles%"
# The machine's entry of a copy that an older installer put into a folder that every user can
# change, where one of them replaced the uninstaller: the elevated installer must not run it.
planted=$(unix_path "$public")/Planted
mkdir -p "$planted"
cp "$work/stand_in.exe" "$planted/Uninstall.exe"
wine_run reg add "$machine_key" /v InstallLocation /d "$public\\Planted" /f >/dev/null 2>&1
run_status "$installer" /ALLUSERS /S
check "the installer ends with status 0" test "$status" -eq 0
check "the planted uninstaller did not run" test ! -e "$planted/ran.txt"
check "the machine's entry names the new copy" \
  test "$(reg_value InstallLocation "$machine_key")" == "$program_files\\Lumerik Studio"
quiet_uninstall "$(reg_value QuietUninstallString "$machine_key")" "$machine_dir"
check "removed again" test ! -e "$machine_dir"
rm -r "$planted"

# Nothing of ours anywhere else in the drive: what changed since before the install is the
# data folder, and Wine's own bookkeeping outside the user's folders.
drive_listing >"$work/after"
left=$(LC_ALL=C comm -13 "$work/before" "$work/after" | grep -iv 'com.quillstack.lumerikstudio' |
  grep -i 'lumerik' || true)
check "no file or folder named after the program is left (${left:-none})" test -z "$left"
registry=$(grep -il 'lumerik' "$prefix"/*.reg || true)
check "the registry names the program nowhere (${registry:-none})" test -z "$registry"

if ((failures)); then
  echo "windows installer: $failures checks failed" >&2
  exit 1
fi
echo "windows installer: every check passed"
