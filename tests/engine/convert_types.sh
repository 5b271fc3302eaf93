#!/usr/bin/env bash
# vctool convert end to end: every image type the engine writes itself, read back by a real
# decoder; the external types through the stand-in library; colour plates; exit status.
#   convert_types.sh VCTOOL MKDOC PYTHON [FIXTURES]
set -euo pipefail
vctool=$1
mkdoc=$2
python=${3:-python3}
fixtures=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vcconvert.XXXXXX")
trap 'rm -rf "$work"' EXIT
# vctool's temporary files (and the sweep of stale ones) stay in the scratch folder.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
"$python" "$mkdoc" "$work/doc.pdf" doc 300x200
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Page 1 is 612 x 792 points, page 2 300 x 200; at 72 DPI that many pixels.
sizes=("612x792" "300x200")

# type id, extension, decoder command (the file is appended), identify-im6.q16 reads it
types=(
  "1 bmp bmptopnm 1"       "2 gif giftopnm 1"      "3 jpg djpeg 1"          "4 png pngcheck 1"
  "5 ico identify-im6.q16 1" "6 tif tiffinfo+-D 1" "7 tga tgatoppm 1"      "8 pcx pcxtoppm 1"
  "9 wbmp wbmptopbm 1"     "10 wmf wmf2svg 0"      "11 jp2 opj_check 1"     "12 jpc opj_check 1"
  "13 pgx identify-im6.q16 1" "14 pnm pamfile 1"   "15 ras rasttopnm 1"     "16 jbg jbgtopbm 1"
  "18 ska ska_check 0"     "20 emf emf_check 0"
)
opj_check() { opj_decompress -i "$1" -o "$work/opj.pnm" >/dev/null; }
ska_check() {  # 777 header bytes, then one byte per pixel
  local w h
  w=$(od -An -tu2 -j0 -N2 "$1" | tr -d ' '); h=$(od -An -tu2 -j2 -N2 "$1" | tr -d ' ')
  [ "$(stat -c %s "$1")" -eq $((777 + w * h)) ] && [ "${w}x${h}" = "$2" ]
}
emf_check() { emf2svg-conv -i "$1" -o "$work/emf.svg" >/dev/null 2>&1 && grep -q "<svg" "$work/emf.svg"; }

for entry in "${types[@]}"; do
  read -r id ext decoder readable <<<"$entry"
  out="$work/t$id"
  log=$("$vctool" convert "$work/doc.pdf" --out "$out" --type "$id" --dpi 72 72) || bad "type $id exit status"
  [ "$(echo "$log" | sed 1d)" = $'pages: 2\npage 1: 1\npage 2: 1' ] || bad "type $id printed: $log"
  for page in 1 2; do
    file=$(printf '%s/doc%05d.%s' "$out" "$page" "$ext")
    [ -s "$file" ] || { bad "type $id: no $file"; continue; }
    case $decoder in
      ska_check) ska_check "$file" "${sizes[page-1]}" || bad "type $id page $page: SKA layout" ;;
      *) ${decoder//+/ } "$file" >/dev/null 2>&1 || bad "type $id page $page: $decoder refused it" ;;
    esac
    if [ "$readable" = 1 ]; then
      got=$(identify-im6.q16 -format '%wx%h' "$file" 2>/dev/null | head -c 20)
      [ "$got" = "${sizes[page-1]}" ] || bad "type $id page $page: size $got"
    fi
  done
done

# External types through the stand-in library beside vctool.
for entry in "37 sgi SGI" "23 xpm XPM" "19 dcx DCX" "21 psd PSD" "39 sun SUN" "40 ptif PTIF"; do
  read -r id ext format <<<"$entry"
  out="$work/x$id"
  "$vctool" convert "$work/doc.pdf" --out "$out" --type "$id" --dpi 72 72 --pages 2 --external >/dev/null ||
    bad "external type $id exit status"
  file="$out/doc00002.$ext"
  got=$(identify-im6.q16 -format '%m %wx%h\n' "$([ "$ext" = ptif ] && echo ptif:)$file" 2>/dev/null | head -1)
  [ "$got" = "$format 300x200" ] || bad "external type $id: '$got'"
done
# Without --external the library is not loaded: the page fails and the status says so.
if "$vctool" convert "$work/doc.pdf" --out "$work/none" --type 37 --pages 1 >"$work/log" 2>&1; then
  bad "external type without the library succeeded"
fi
grep -qx "page 1: -7" "$work/log" || bad "external type without the library: $(cat "$work/log")"

# Colour plates: four calls per page, named after the position in the page list.
log=$("$vctool" convert "$work/doc.pdf" --out "$work/cmyk" --type 6 --cmyk --pages 2,1 --dpi 72 72) ||
  bad "colour plates exit status"
[ "$(echo "$log" | grep -c '^page 2: 1$')" = 4 ] || bad "colour plates printed: $log"
for k in 0001 0002; do
  for plate in c m y k; do
    tiffinfo "$work/cmyk/doc${k}_${plate}.tif" >/dev/null 2>&1 || bad "plate doc${k}_${plate}.tif"
  done
done

# Multipage in the given order, names ignored.
"$vctool" convert "$work/doc.pdf" --out "$work/multi" --multipage --pages 2,1 --name x --dpi 72 72 >/dev/null ||
  bad "multipage exit status"
got=$(identify-im6.q16 -format '%wx%h ' "$work/multi/doc.tif" 2>/dev/null)
[ "$got" = "300x200 612x792 " ] || bad "multipage pages: '$got'"

# A failed page gives exit status 1.
if "$vctool" convert "$work/doc.pdf" --out "$work/bad" --pages 1,3 >"$work/log"; then bad "page 3 of 2 succeeded"; fi
[ "$(cat "$work/log")" = $'open: '"$(sed -n 's/^open: //p' "$work/log")"$'\npages: 2\npage 1: 1\npage 3: -5' ] ||
  bad "failed page printed: $(cat "$work/log")"
"$vctool" convert "$work/missing.pdf" >"$work/log" && bad "missing PDF succeeded"
[ "$(cat "$work/log")" = "open: -2" ] || bad "missing PDF printed: $(cat "$work/log")"

# Ordinary PDFs of every kind: one valid PNG per page, of pdftoppm's crop-box page size (within a
# pixel: pdftoppm rounds fractional sizes up).
if [ -n "$fixtures" ]; then
  for name in basic vector image odd_width rotated90 crop_smaller type3 truetype type1 cff cjk annotations; do
    pdf="$fixtures/$name.pdf"
    out="$work/fx/$name"
    "$vctool" convert "$pdf" --out "$out" --type 4 --dpi 72 72 >/dev/null || bad "$name: exit status"
    pdftoppm -cropbox -r 72 -png "$pdf" "$work/fx/$name-ref"
    n=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
    [ "${n:-0}" -ge 1 ] || bad "$name: pdfinfo found no pages"
    for ((p = 1; p <= n; p++)); do
      file=$(printf '%s/%s%05d.png' "$out" "$name" "$p")
      pngcheck -q "$file" >/dev/null || bad "$name page $p: pngcheck"
      ref=$(ls "$work/fx/$name-ref"-*"$p".png | head -1)
      read -r w h <<<"$(identify-im6.q16 -ping -format '%w %h' "$file")"
      read -r rw rh <<<"$(identify-im6.q16 -ping -format '%w %h' "$ref")"
      if (( w < rw - 1 || w > rw + 1 || h < rh - 1 || h > rh + 1 )); then
        bad "$name page $p: ${w}x$h, pdftoppm ${rw}x$rh"
      fi
    done
  done
fi

exit $fail
