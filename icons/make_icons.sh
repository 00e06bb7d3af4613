#!/usr/bin/env bash
# Makes the application's icon files from the one source image, lumerik-studio.png:
#   32x32.png, 128x128.png, 128x128@2x.png   RGBA PNG files of 32, 128 and 256 pixels
#   icon.ico    six PNG images, 32, 16, 24, 48, 64 and 256 pixels in that order, 32 bits each
#   icon.icns   the same mark for packaging elsewhere (PNG entries of 16 to 1024 pixels)
#   hicolor/NxN.png   the sizes of the Linux icon theme that the files above do not cover
#                     (16, 24, 48, 64, 512); the .deb takes 32, 128 and 256 from above
# With --draw-source it first draws the source image itself (1024 x 1024).
#
# Needs ImageMagick and icoutils (Debian packages imagemagick, icoutils). The results are
# committed, so building the executable needs neither.
set -euo pipefail
cd "$(dirname "$0")"

source_image=lumerik-studio.png

draw_source() {
  # A rounded square in a violet gradient, an open book in white with a gap at its spine,
  # faint lines of text, and an amber ribbon on the right page.
  local size=1024
  convert -size ${size}x${size} gradient:'#7b5cf0'-'#3a2a92' \
    \( -size ${size}x${size} xc:none -fill white -draw "roundrectangle 48,48 975,975 200,200" \) \
    -compose DstIn -composite \
    -fill white -stroke none \
    -draw "path 'M 500,338 C 420,282 300,268 210,300 L 210,742 C 300,712 420,724 500,782 Z'" \
    -draw "path 'M 524,338 C 604,282 724,268 814,300 L 814,742 C 724,712 604,724 524,782 Z'" \
    -fill '#c9bdf7' \
    -draw "roundrectangle 270,404 450,426 11,11" \
    -draw "roundrectangle 270,484 450,506 11,11" \
    -draw "roundrectangle 270,564 450,586 11,11" \
    -draw "roundrectangle 574,404 700,426 11,11" \
    -draw "roundrectangle 574,484 700,506 11,11" \
    -draw "roundrectangle 574,564 754,586 11,11" \
    -fill '#ffb020' \
    -draw "path 'M 716,262 L 772,262 L 772,450 L 744,422 L 716,450 Z'" \
    -strip -define png:exclude-chunk=date,time "PNG32:$source_image"
}

png() {  # png SIZE OUTPUT: the source scaled to SIZE x SIZE, 8-bit RGBA, no time stamps
  convert "$source_image" -filter Lanczos -resize "$1x$1" -strip \
    -define png:exclude-chunk=date,time "PNG32:$2"
}

# Appends one ICNS entry: a 4-character type, a 32-bit big-endian length that counts the
# 8-byte entry header, then the PNG.
icns_entry() {
  local type=$1 file=$2 length
  length=$(($(stat -c %s "$file") + 8))
  printf '%s' "$type"
  printf "\\x$(printf %02x $((length >> 24 & 255)))\\x$(printf %02x $((length >> 16 & 255)))"
  printf "\\x$(printf %02x $((length >> 8 & 255)))\\x$(printf %02x $((length & 255)))"
  cat "$file"
}

if [[ "${1:-}" == "--draw-source" ]]; then
  draw_source
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
mkdir -p hicolor
for size in 16 24 48 64 512; do
  png "$size" "hicolor/${size}x${size}.png"
done

for size in 16 24 32 48 64 128 256 512 1024; do
  png "$size" "$work/$size.png"
done

# The icon group of the executable lists its images in this order.
icotool --create --output=icon.ico \
  --raw="$work/32.png" --raw="$work/16.png" --raw="$work/24.png" \
  --raw="$work/48.png" --raw="$work/64.png" --raw="$work/256.png"

# ImageMagick and icoutils do not write ICNS; the container is a header and PNG entries.
{
  icns_entry icp4 "$work/16.png"
  icns_entry icp5 "$work/32.png"
  icns_entry icp6 "$work/64.png"
  icns_entry ic07 "$work/128.png"
  icns_entry ic08 "$work/256.png"
  icns_entry ic09 "$work/512.png"
  icns_entry ic10 "$work/1024.png"
} >"$work/entries"
icns_entry icns "$work/entries" >icon.icns

echo "make_icons: wrote 32x32.png 128x128.png 128x128@2x.png hicolor/ icon.ico icon.icns"
