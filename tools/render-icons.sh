#!/usr/bin/env bash
# Renders every raster icon from the one vector mark.
# Usage: render-icons.sh MARK.svg OUT_DIR ICON_NAME
#   OUT_DIR/hicolor/<n>x<n>/apps/ICON_NAME.png (16…512) and scalable/apps/ICON_NAME.svg: the desktop's theme
#   OUT_DIR/icons/32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico: what packagers take
set -euo pipefail
svg=$1 out=$2 name=$3
for tool in rsvg-convert png2icns icotool; do
  command -v "$tool" >/dev/null || { echo "render-icons: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$out.XXXXXX")
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert -w "$1" -h "$1" -f png -o "$2" "$svg"; }

for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$work/hicolor/${size}x${size}/apps"
  render "$size" "$work/hicolor/${size}x${size}/apps/$name.png"
done
mkdir -p "$work/hicolor/scalable/apps" "$work/icons"
cp "$svg" "$work/hicolor/scalable/apps/$name.svg"

px() { echo "$work/hicolor/${1}x${1}/apps/$name.png"; }
cp "$(px 32)" "$work/icons/32x32.png"
cp "$(px 128)" "$work/icons/128x128.png"
cp "$(px 256)" "$work/icons/128x128@2x.png"
png2icns "$work/icons/icon.icns" "$(px 16)" "$(px 32)" "$(px 48)" "$(px 128)" "$(px 256)" "$(px 512)" >/dev/null
# The 256 px image goes in as PNG (-r): as a bitmap it alone would weigh 256 KiB.
icotool -c -o "$work/icons/icon.ico" "$(px 16)" "$(px 24)" "$(px 32)" "$(px 48)" -r "$(px 256)"

rm -rf "$out/hicolor" "$out/icons"
mkdir -p "$out"
mv "$work/hicolor" "$work/icons" "$out/"
