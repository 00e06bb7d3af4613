#!/usr/bin/env bash
# Checks the resources of a Windows executable with icoutils (wrestool, icotool):
#   resources_test.sh EXECUTABLE ICONS_FOLDER
# icon group 32512 with six PNG images of 32 bits, 32, 16, 24, 48, 64 and 256 pixels in that
# order, exactly the images of icons/icon.ico; the version block's fixed part, string table and
# translation; the manifest, exactly icons/lumerik-studio.manifest. Nothing here runs the
# program, so Wine plays no part.
set -euo pipefail
exe=$1
icons=$2
fail() {
  echo "resources: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

list=$(wrestool -l "$exe")

# The icon group and its images.
grep -q -- '--type=14 --name=32512 ' <<<"$list" || fail "no icon group 32512"
wrestool -x -t 14 -n 32512 "$exe" >"$work/group.ico"
expected_images='--icon --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0
--icon --index=2 --width=16 --height=16 --bit-depth=32 --palette-size=0
--icon --index=3 --width=24 --height=24 --bit-depth=32 --palette-size=0
--icon --index=4 --width=48 --height=48 --bit-depth=32 --palette-size=0
--icon --index=5 --width=64 --height=64 --bit-depth=32 --palette-size=0
--icon --index=6 --width=256 --height=256 --bit-depth=32 --palette-size=0'
images=$(icotool -l "$work/group.ico")
[[ "$images" == "$expected_images" ]] || fail "icon group 32512 holds: $images"
# wrestool rebuilds an .ico from the group (and leaves some bytes of its own after it): up to
# icon.ico's length, directory and images are the same bytes.
cmp -s -n "$(stat -c %s "$icons/icon.ico")" "$work/group.ico" "$icons/icon.ico" ||
  fail "icon group 32512 differs from icon.ico"
names=$(grep -o -- '--type=3 --name=[0-9]*' <<<"$list" | sed 's/.*=//')
[[ $(wc -w <<<"$names") -eq 6 ]] || fail "expected 6 icon images, found: $names"
for name in $names; do
  # Through a file: `head` closing the pipe early would kill wrestool, and pipefail with it.
  wrestool -x --raw -t 3 -n "$name" "$exe" >"$work/image"
  signature=$(head -c 8 "$work/image" | od -An -tx1 | tr -d ' \n')
  [[ "$signature" == 89504e470d0a1a0a ]] || fail "icon image $name is not stored as a PNG"
done

# The version block: fixed part.
grep -q -- '--type=16 --name=1 ' <<<"$list" || fail "no version block 1"
wrestool -x --raw -t 16 -n 1 "$exe" >"$work/version.bin"
words=$(od -An -v -tx4 "$work/version.bin" | tr -s ' \n' ' ')
# Signature, structure version, file version 1.0.0.0, product version 1.0.0.0, flags mask,
# no flags, VOS_NT_WINDOWS32, VFT_APP, no subtype, no date.
fixed="feef04bd 00010000 00010000 00000000 00010000 00000000 0000003f 00000000 00040004 00000001 00000000 00000000 00000000"
[[ " $words " == *" $fixed "* ]] || fail "version block fixed part: $words"

# String table "000004b0" with exactly these values in this order, then the translation. The
# block's length and type words decode to single characters and are left out.
tokens=$(iconv -f UTF-16LE -t UTF-8 -c "$work/version.bin" | LC_ALL=C tr -c ' -~' '\n' |
  awk 'length($0) >= 2' | paste -sd '|')
expected_tokens='VS_VERSION_INFO|StringFileInfo|000004b0|CompanyName|quillstack|FileDescription|Lumerik Studio|FileVersion|1.0.0|ProductName|Lumerik Studio|ProductVersion|1.0.0|VarFileInfo|Translation'
[[ "$tokens" == "$expected_tokens" ]] || fail "version strings: $tokens"
translation=$(tail -c 4 "$work/version.bin" | od -An -tx1 | tr -d ' \n')
[[ "$translation" == 0000b004 ]] || fail "translation is not language 0x0000, code page 1200: $translation"

# The manifest: only the common controls 6.0.0.0 dependency, for any processor.
grep -q -- '--type=24 --name=1 ' <<<"$list" || fail "no manifest 1"
wrestool -x --raw -t 24 -n 1 "$exe" >"$work/manifest.xml"
cmp -s "$work/manifest.xml" "$icons/lumerik-studio.manifest" || fail "manifest 1 differs"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="\*"' \
  "$work/manifest.xml" || fail "manifest lacks the common controls 6.0.0.0 dependency"
if grep -qiE 'requestedExecutionLevel|dpiAware|dpiAwareness|supportedOS' "$work/manifest.xml"; then
  fail "manifest says more than the common controls dependency"
fi

echo "resources: icon group 32512, version block 1 and manifest 1 are as specified"
