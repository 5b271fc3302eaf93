#!/usr/bin/env bash
# Renders a page with vctool and with pdftoppm and compares the pixels.
#   render_vs_pdftoppm.sh VCTOOL FIXTURES PDF PAGE XDPI YDPI [--zoom Z] [vctool options...]
# With a zoom, pdftoppm renders at DPI x zoom / 100. --ref-crop W H limits pdftoppm to the
# top-left W x H pixels (what the rasteriser keeps of a page over its size limit).
set -euo pipefail
vctool=$1 fixtures=$2 pdf=$3 page=$4 xdpi=$5 ydpi=$6
shift 6
zoom=100
opts=()
refopts=()
while [ $# -gt 0 ]; do
  case $1 in
    --zoom) zoom=$2; opts+=(--zoom "$2"); shift 2 ;;
    --user) opts+=(--user "$2"); refopts+=(-upw "$2"); shift 2 ;;
    --owner) opts+=(--owner "$2"); refopts+=(-opw "$2"); shift 2 ;;
    --ref-crop) refopts+=(-x 0 -y 0 -W "$2" -H "$3"); shift 3 ;;
    *) opts+=("$1"); shift ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$vctool" render "$fixtures/$pdf" "$page" "$work/out.bmp" --dpi "$xdpi" "$ydpi" "${opts[@]}"
rx=$(awk "BEGIN { print $xdpi * $zoom / 100 }")
ry=$(awk "BEGIN { print $ydpi * $zoom / 100 }")
pdftoppm -cropbox -rx "$rx" -ry "$ry" -f "$page" -l "$page" -singlefile "${refopts[@]}" \
  "$fixtures/$pdf" "$work/ref"
python3 "$(dirname "$0")/bmpcmp.py" "$work/out.bmp" "$work/ref.ppm"
