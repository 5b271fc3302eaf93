#!/usr/bin/env bash
# vctool render: its results and exit codes, and a page whose raster cannot be allocated.
#   vctool_render_cli.sh VCTOOL FIXTURES
set -uo pipefail
vctool=$1 fx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME EXIT PATTERN -- vctool arguments: exit status and a line of its output.
expect() {
  local name=$1 status=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>"$work/stderr"); rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qx -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $status), output:"; echo "$out"; cat "$work/stderr"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect written 0 'bytes=4039254' -- "$vctool" render "$fx/basic.pdf" 1 "$work/a.bmp" --dpi 120 120
[ "$(stat -c %s "$work/a.bmp")" = 4039254 ] || { echo "FAIL a.bmp has the wrong size"; failures=$((failures + 1)); }
identify-im6.q16 -format '%m %w %h\n' "$work/a.bmp" | grep -qx 'BMP3 1020 1320' \
  || { echo "FAIL ImageMagick does not read a.bmp as 1020 x 1320"; failures=$((failures + 1)); }

expect default_72dpi 0 'bitmap=612x792' -- "$vctool" render "$fx/basic.pdf" 1 "$work/b.bmp"
expect missing 1 'open=-1' -- "$vctool" render "$fx/missing.pdf" 1 "$work/c.bmp"
expect not_pdf 1 'open=-1' -- "$vctool" render "$fx/notpdf.pdf" 1 "$work/c.bmp"
expect encrypted 1 'open=-2' -- "$vctool" render "$fx/enc_aes128.pdf" 1 "$work/c.bmp"
expect wrong_password 1 'open=-2' -- "$vctool" render "$fx/enc_aes128.pdf" 1 "$work/c.bmp" --user nope
expect user_password 0 'open=1' -- "$vctool" render "$fx/enc_aes128.pdf" 1 "$work/c.bmp" --user userpw
expect zero_crop 1 'render=0' -- "$vctool" render "$fx/zero_crop.pdf" 1 "$work/d.bmp"
expect page_beyond 1 'render=0' -- "$vctool" render "$fx/basic.pdf" 2 "$work/d.bmp"
expect no_text 0 'render=1' -- "$vctool" render "$fx/truetype.pdf" 1 "$work/e.bmp" --no-text
expect usage 2 '' -- "$vctool" render "$fx/basic.pdf" 1
[ -e "$work/d.bmp" ] && { echo "FAIL a failed page wrote a file"; failures=$((failures + 1)); }

# With too little memory for the raster Poppler falls back to a 1 x 1 bitmap; that must
# fail the page rather than pass a blank pixel off as the page (622 MB needed here).
# (AddressSanitizer reserves more address space than the limit allows.)
# grep reads all of nm's output: with -q it could stop early and fail the pipeline.
if nm "$vctool" 2>/dev/null | grep __asan_init >/dev/null; then
  echo "skip out_of_memory: built with AddressSanitizer"
else
  expect out_of_memory 1 'render=0' -- bash -c "ulimit -v 400000; exec \"\$@\"" _ \
    "$vctool" render "$fx/max_page.pdf" 1 "$work/f.bmp" --dpi 72 72
fi

[ "$failures" -eq 0 ]
