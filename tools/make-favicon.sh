#!/usr/bin/env bash
# Renders the application mark into the 32 × 32 RGBA PNG that the page and
# the tray use. Run after editing page/icons/favicon.svg; the PNG is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rsvg-convert -w 32 -h 32 -f png -o "$here/page/public/favicon.png" "$here/page/icons/favicon.svg"
